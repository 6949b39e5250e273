#pragma once
// The reader, binding and INSERT text of a row, made from its table (row_table.hpp). A member's
// type gives its stored form (sql_values.hpp): texts, integers, REAL, booleans as 0/1, times as
// RFC 3339 text, nullopt as NULL, a named enumeration as its name and a list of texts as a JSON
// array.
#include "infrastructure/database/entities/row_table.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "shared/text/enum_text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace velkora::infra::db {

namespace detail {

template <class>
inline constexpr bool kUnstored = false;

template <class T>
concept Lenient = requires {
    UnknownStoredName<T>::value;
};

template <class T>
struct OptionalEnum : std::false_type {};
template <shared::NamedEnum E>
struct OptionalEnum<std::optional<E>> : std::true_type {
    using type = E;
};

template <class T>
T unknown_name([[maybe_unused]] const char* enum_type, [[maybe_unused]] const std::string& stored) {
    if constexpr (Lenient<T>)
        return UnknownStoredName<T>::value;
    else
        throw RowDecodeError(fmt::format("unexpected value for {} enum: {}", enum_type, stored));
}

template <class T>
T read_value(const RowReader& r, ColumnName name, const char* enum_type) {
    if constexpr (std::is_same_v<T, std::string>) return r.text(name);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return r.opt_text(name);
    else if constexpr (std::is_same_v<T, bool>) return r.boolean(name);
    else if constexpr (std::is_same_v<T, std::int32_t>) return r.i32(name);
    else if constexpr (std::is_same_v<T, std::optional<std::int32_t>>) return r.opt_i32(name);
    else if constexpr (std::is_same_v<T, std::int64_t>) return r.i64(name);
    else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) return r.opt_i64(name);
    else if constexpr (std::is_same_v<T, double>) return r.f64(name);
    else if constexpr (std::is_same_v<T, std::optional<double>>) return r.opt_f64(name);
    else if constexpr (std::is_same_v<T, UtcTime>) return r.time(name);
    else if constexpr (std::is_same_v<T, std::optional<UtcTime>>) return r.opt_time(name);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return from_db_text_list(r.text(name));
    else if constexpr (shared::NamedEnum<T>) {
        const std::string stored = r.text(name);
        if (const auto parsed = shared::parse_enum<T>(stored)) return *parsed;
        return unknown_name<T>(enum_type, stored);
    } else if constexpr (OptionalEnum<T>::value) {
        using E = typename OptionalEnum<T>::type;
        const auto stored = r.opt_text(name);
        if (!stored) return std::nullopt;
        if (const auto parsed = shared::parse_enum<E>(*stored)) return *parsed;
        return unknown_name<T>(enum_type, *stored);
    } else {
        static_assert(kUnstored<T>, "no stored form for this member type");
    }
}

// What a member binds as. Times are formatted here, so values made before a job bind as they are.
template <class T>
auto stored_value(const T& v) {
    if constexpr (std::is_same_v<T, UtcTime> || std::is_same_v<T, std::optional<UtcTime>>)
        return to_db_time(v);
    else if constexpr (std::is_same_v<T, std::string>)
        return std::string_view(v);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return v ? std::optional<std::string_view>(*v) : std::nullopt;
    else if constexpr (shared::NamedEnum<T>)
        return shared::enum_name(v);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return to_db_text_list(v);
    else if constexpr (OptionalEnum<T>::value)
        return v ? std::optional<std::string_view>(shared::enum_name(*v)) : std::nullopt;
    else
        return v;
}

template <class Row, class C>
void read_column(const RowReader& r, const C& c, Row& row) {
    auto& field = C::of(row);
    if constexpr (requires { typename C::codec; })
        field = C::codec::read(r, c.name);
    else
        field = read_value<std::remove_cvref_t<decltype(field)>>(r, c.name, c.enum_type);
}

template <class Row, class C>
auto stored_entry(const Row& row, const C&) {
    if constexpr (!C::kInserted)
        return std::tuple{};
    else if constexpr (requires { typename C::codec; })
        return std::tuple{C::codec::store(C::of(row))};
    else
        return std::tuple{stored_value(C::of(row))};
}

}  // namespace detail

// The row in the current result row of a statement that selected (at least) the table's columns.
template <const auto& Table, class Row>
Row read_row(const RowReader& r) {
    Row row{};
    std::apply([&](const auto&... c) { (detail::read_column(r, c, row), ...); }, Table);
    return row;
}

// The values an INSERT of `row` binds, in the order of insert_column_list; the strings refer to
// `row`, which must outlive them.
template <const auto& Table, class Row>
auto stored_values(const Row& row) {
    return std::apply([&](const auto&... c) { return std::tuple_cat(detail::stored_entry(row, c)...); }, Table);
}

// Binds `values` (from stored_values) from parameter 1 on.
template <class... Values>
void bind_stored(Statement& st, const std::tuple<Values...>& values) {
    std::apply([&](const auto&... v) { st.bind_all(v...); }, values);
}

template <const auto& Table, class Row>
void bind_row(Statement& st, const Row& row) {
    bind_stored(st, stored_values<Table>(row));
}

// "INSERT INTO <table> (<inserted columns>) VALUES (?, ...)"; callers keep it in a static.
template <const auto& Table>
std::string insert_sql(std::string_view table) {
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", table, insert_column_list<Table>, insert_placeholders<Table>);
}

// Runs the INSERT of `row` into `table`.
template <const auto& Table, class Row>
void insert_row(SQLite::Database& db, std::string_view sql, const Row& row) {
    auto st = prepare(db, sql);
    bind_row<Table>(st, row);
    st.exec();
}

}  // namespace velkora::infra::db
