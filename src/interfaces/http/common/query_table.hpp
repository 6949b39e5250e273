#pragma once
// One description per query record: a table of its parameters (name, member, documented type,
// description), from which both its reader and its documented query parameters are made. A
// module's dto.cpp writes the table, found by argument lookup:
//
//   constexpr auto describe_query(dto::Of<PeriodParams>) {
//       return dto::query_fields(dto::query::defaulted("period", &PeriodParams::period, dto::kString, "..."));
//   }
//   PeriodParams PeriodParams::read_query(QueryReader& r) { return dto::read_query_fields<PeriodParams>(r); }
//   std::vector<openapi::Parameter> PeriodParams::parameters() { return dto::query_parameters<PeriodParams>(); }
//
// The table's order is the order members are read (the first failure is the one told) and
// documented.
#include "interfaces/http/common/field_type.hpp"
#include "interfaces/http/common/query.hpp"

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace velkora::http::dto {

template <class R, class M>
struct QueryField {
    std::string_view name;
    M R::*member;
    Type type;
    bool nullable = false;  // documented as [type, "null"]: absence means "not narrowed"
    std::string_view description;
    // A reader of its own (a date, an enumeration word); else the reader's conversion of M.
    void (*read)(QueryReader&, std::string_view, M&) = nullptr;

    constexpr QueryField reading(void (*reader)(QueryReader&, std::string_view, M&)) const {
        QueryField f = *this;
        f.read = reader;
        return f;
    }
};

namespace query {

// A parameter that narrows when given (documented nullable).
template <class R, class M>
constexpr QueryField<R, M> optional(std::string_view name, M R::*member, Type type, std::string_view description = {}) {
    return {name, member, type, true, description};
}

// A parameter whose absence means a default (the member's, or the handler's for an empty one).
template <class R, class M>
constexpr QueryField<R, M> defaulted(std::string_view name, M R::*member, Type type, std::string_view description = {}) {
    return {name, member, type, false, description};
}

}  // namespace query

template <class... Fields>
constexpr std::tuple<Fields...> query_fields(Fields... fields) {
    return {fields...};
}

template <class R>
constexpr auto query_table_of() {
    return describe_query(Of<R>{});
}

template <class T>
struct is_query_optional : std::false_type {};
template <class T>
struct is_query_optional<std::optional<T>> : std::true_type {};

template <class R, class M>
void read_query_field(QueryReader& reader, const QueryField<R, M>& f, R& out) {
    M& member = out.*(f.member);
    if (f.read != nullptr) {
        f.read(reader, f.name, member);
    } else if constexpr (is_query_optional<M>::value) {
        if constexpr (requires { reader.read(f.name, member); }) reader.read(f.name, member);
    } else {
        member = reader.read_or<M>(f.name, member);  // absence keeps the member's default
    }
}

// The record from the query: members in table order, unknown keys skipped.
template <class R>
R read_query_fields(QueryReader& reader) {
    R out;
    std::apply([&](const auto&... f) { (read_query_field(reader, f, out), ...); }, query_table_of<R>());
    return out;
}

// The record's query parameters as documented.
template <class R>
std::vector<openapi::Parameter> query_parameters() {
    std::vector<openapi::Parameter> out;
    std::apply(
        [&](const auto&... f) {
            (out.push_back(openapi::query_param(f.name, f.description,
                                                f.nullable ? openapi::nullable(f.type.schema()) : f.type.schema())),
             ...);
        },
        query_table_of<R>());
    return out;
}

}  // namespace velkora::http::dto
