#pragma once
// A row record's columns, each named once in one table: the member it is kept in (a path of
// member pointers when it sits in a member record), the column's name and, for an enumeration
// stored as its name, the type its decode error names. The SQL texts of a row (its column list,
// placeholders, SET list) are made here at compile time; its reader and binding are made in
// row_codec.hpp, which only the sources that read or write rows include.
//
//   inline constexpr std::tuple kProfileTable{
//       AssignedId<&ProfileRow::id>{"id"},   // the database gives it: never inserted
//       Column<&ProfileRow::kind>{"kind"},
//   };
//   inline constexpr std::string_view kProfileColumns = column_list<kProfileTable>;
#include "infrastructure/database/statement.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace velkora::infra::db {

namespace detail {

template <auto First, auto... Rest, class Object>
constexpr auto& member(Object& object) {
    if constexpr (sizeof...(Rest) == 0)
        return object.*First;
    else
        return member<Rest...>(object.*First);
}

}  // namespace detail

// One column of a table; write it as Column<...> or AssignedId<...> below.
template <bool Inserted, auto... Path>
struct TableColumn {
    static_assert(sizeof...(Path) > 0, "a column names the member it is kept in");
    static constexpr bool kInserted = Inserted;

    template <std::size_t N>
    consteval TableColumn(const char (&column)[N], const char* enum_type = "")  // NOLINT: implicit by design
        : name(column), size(N - 1), enum_type(enum_type) {}
    // The same column seen from a record that holds the member record (see `nested`).
    template <bool InnerInserted, auto... Inner>
    constexpr explicit TableColumn(const TableColumn<InnerInserted, Inner...>& inner)
        : name(inner.name), size(inner.size), enum_type(inner.enum_type) {}

    // The member of `row` this column is kept in.
    template <class Row>
    static constexpr auto& of(Row& row) {
        return detail::member<Path...>(row);
    }

    ColumnName name;
    std::size_t size;
    const char* enum_type;
};

template <auto... Path>
using Column = TableColumn<true, Path...>;
// A key the database assigns: read with the row, never inserted.
template <auto... Path>
using AssignedId = TableColumn<false, Path...>;

// A column whose stored form is `Codec`'s rather than its member type's: `Codec::read(const
// RowReader&, ColumnName)` answers the member, `Codec::store(const member&)` what it binds as.
template <class Codec, bool Inserted, auto... Path>
struct CodedColumn {
    static_assert(sizeof...(Path) > 0, "a column names the member it is kept in");
    static constexpr bool kInserted = Inserted;
    using codec = Codec;

    template <std::size_t N>
    consteval CodedColumn(const char (&column)[N])  // NOLINT: implicit by design
        : name(column), size(N - 1) {}
    template <auto... Inner>
    constexpr explicit CodedColumn(const CodedColumn<Codec, Inserted, Inner...>& inner)
        : name(inner.name), size(inner.size) {}

    template <class Row>
    static constexpr auto& of(Row& row) {
        return detail::member<Path...>(row);
    }

    ColumnName name;
    std::size_t size;
    const char* enum_type = "";
};
template <class Codec, auto... Path>
using Coded = CodedColumn<Codec, true, Path...>;

namespace detail {

template <auto Outer, bool Inserted, auto... Path>
constexpr TableColumn<Inserted, Outer, Path...> within(const TableColumn<Inserted, Path...>& inner) {
    return TableColumn<Inserted, Outer, Path...>(inner);
}

template <auto Outer, class Codec, bool Inserted, auto... Path>
constexpr CodedColumn<Codec, Inserted, Outer, Path...> within(const CodedColumn<Codec, Inserted, Path...>& inner) {
    return CodedColumn<Codec, Inserted, Outer, Path...>(inner);
}

}  // namespace detail

// A member type (a named enumeration, or an optional one) whose unknown stored names read as
// `value` instead of failing the row; a row header specializes it for the members it reads so.
template <class T>
struct UnknownStoredName;

// The columns of `Group` (a table of a member record) as columns of the record holding it in
// `Outer`, to be spliced into its table with std::tuple_cat.
template <auto Outer, const auto& Group>
constexpr auto nested() {
    return std::apply([](const auto&... c) { return std::tuple{detail::within<Outer>(c)...}; }, Group);
}

namespace detail {

enum class Pick { all, inserted };
enum class Shape { names, placeholders, assignments };  // "a, b" / "?, ?" / "a = ?, b = ?"

template <Pick P, class C>
constexpr bool picked = P == Pick::all || std::remove_cvref_t<C>::kInserted;

template <Pick P, Shape S, class C>
constexpr std::size_t item_size(const C& c) {
    if constexpr (S == Shape::names) return c.size;
    if constexpr (S == Shape::placeholders) return 1;
    if constexpr (S == Shape::assignments) return c.size + 4;
}

template <Pick P, Shape S, const auto& Table>
constexpr std::size_t text_size() {
    std::size_t size = 0;
    std::size_t items = 0;
    auto add = [&](const auto& c) {
        if constexpr (picked<P, decltype(c)>) {
            size += item_size<P, S>(c);
            ++items;
        }
    };
    std::apply([&](const auto&... c) { (add(c), ...); }, Table);
    return items == 0 ? 0 : size + 2 * (items - 1);
}

template <Pick P, Shape S, const auto& Table>
constexpr auto make_text() {
    std::array<char, text_size<P, S, Table>()> out{};
    std::size_t at = 0;
    auto put = [&](std::string_view part) {
        for (const char ch : part) out[at++] = ch;
    };
    auto add = [&](const auto& c) {
        if constexpr (picked<P, decltype(c)>) {
            if (at > 0) put(", ");
            if constexpr (S == Shape::placeholders) {
                put("?");
            } else {
                put(std::string_view(c.name.c_str(), c.size));
                if constexpr (S == Shape::assignments) put(" = ?");
            }
        }
    };
    std::apply([&](const auto&... c) { (add(c), ...); }, Table);
    return out;
}

template <Pick P, Shape S, const auto& Table>
inline constexpr auto kText = make_text<P, S, Table>();

template <Pick P, Shape S, const auto& Table>
inline constexpr std::string_view kTextView{kText<P, S, Table>.data(), kText<P, S, Table>.size()};

}  // namespace detail

// Every column, for SELECT and RETURNING lists: "id, charge_point_id, ...".
template <const auto& Table>
inline constexpr std::string_view column_list = detail::kTextView<detail::Pick::all, detail::Shape::names, Table>;
// The columns an INSERT gives (all but an AssignedId), and one "?" for each.
template <const auto& Table>
inline constexpr std::string_view insert_column_list =
    detail::kTextView<detail::Pick::inserted, detail::Shape::names, Table>;
template <const auto& Table>
inline constexpr std::string_view insert_placeholders =
    detail::kTextView<detail::Pick::inserted, detail::Shape::placeholders, Table>;
// "a = ?, b = ?" for an UPDATE of the inserted columns.
template <const auto& Table>
inline constexpr std::string_view assignment_list =
    detail::kTextView<detail::Pick::inserted, detail::Shape::assignments, Table>;

}  // namespace velkora::infra::db
