#pragma once
// One description per REST record: a table of its fields (JSON name, member, documented type,
// presence, description) and the record's name, description and example, from which its body
// reader, its JSON writer and its OpenAPI schema are all made. A module's dto.cpp writes the
// tables, one `describe` function per record found by argument lookup:
//
//   constexpr auto describe(dto::Of<ResetRequest>) {
//       return dto::record("ResetRequest", "", dto::required("type", &ResetRequest::type, dto::kString));
//   }
//   BodyResult<ResetRequest> ResetRequest::from_json(const Value& v) { return dto::read<ResetRequest>(v); }
//
// Included by the modules' dto.cpp only (it brings nlohmann and the document model).
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/body_record.hpp"
#include "interfaces/http/common/field_type.hpp"
#include "interfaces/http/openapi/model.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkora::http::dto {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct unwrapped {
    using type = T;
};
template <class T>
struct unwrapped<std::optional<T>> {
    using type = T;
};

// How a field is read, written and documented:
//   Required   read: must be there; written always; documented required.
//   Optional   read: absent or null leave it empty; written only when set; documented nullable.
//   Nullable   as Optional, but written as null when empty.
//   Defaulted  read: absence keeps the default; written always; documented neither.
enum class Presence : std::uint8_t { Required, Optional, Nullable, Defaulted };

template <class T>
using Reader = std::expected<T, shared::json::Error> (*)(const shared::json::Value&);

template <class Record, class Member>
struct Field {
    using Value = typename unwrapped<Member>::type;

    std::string_view name;
    Member Record::*member;
    Type type;
    Presence presence = Presence::Required;
    std::string_view description;
    Reader<Value> read = nullptr;  // a reader of its own; else the one of the member's type
    Json (*write)(const Value&) = nullptr;  // a writer of its own; else nlohmann's of the type
    bool in_body = true;           // false: written and documented, never read (a derived name)
    bool null_is_absent = false;   // a defaulted field given as null keeps its default

    // The same field read by `reader` instead of the reader of its type.
    constexpr Field reading(Reader<Value> reader) const {
        Field f = *this;
        f.read = reader;
        return f;
    }
    // The same field written by `writer` instead of as its type (a time as text).
    constexpr Field writing(Json (*writer)(const Value&)) const {
        Field f = *this;
        f.write = writer;
        return f;
    }
    // The same defaulted field, where null keeps the default as absence does.
    constexpr Field null_keeps_default() const {
        Field f = *this;
        f.null_is_absent = true;
        return f;
    }
    // The same field left out of the body reader (a second name written for the same member).
    constexpr Field written_only() const {
        Field f = *this;
        f.in_body = false;
        return f;
    }
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view name, M R::*member, Type type, std::string_view description = {}) {
    return {name, member, type, Presence::Required, description};
}
template <class R, class M>
constexpr Field<R, M> optional(std::string_view name, M R::*member, Type type, std::string_view description = {}) {
    static_assert(is_optional<M>::value, "an optional field is a std::optional member");
    return {name, member, type, Presence::Optional, description};
}
template <class R, class M>
constexpr Field<R, M> nullable(std::string_view name, M R::*member, Type type, std::string_view description = {}) {
    static_assert(is_optional<M>::value, "a nullable field is a std::optional member");
    return {name, member, type, Presence::Nullable, description};
}
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view name, M R::*member, Type type, std::string_view description = {}) {
    return {name, member, type, Presence::Defaulted, description};
}

template <class R, class... Fields>
struct Record {
    std::string_view name;         // the record's name in reader messages ("expected struct X")
    std::string_view description;  // of its schema
    std::tuple<Fields...> fields;  // declaration order: the array form, the written keys
    std::string_view example;      // compact JSON of a whole-record example; empty when none

    constexpr Record with_example(std::string_view json) const {
        Record r = *this;
        r.example = json;
        return r;
    }
};

template <class R, class... M>
constexpr Record<R, Field<R, M>...> record(std::string_view name, std::string_view description,
                                           Field<R, M>... fields) {
    return {name, description, std::tuple{fields...}, {}};
}

template <class R>
constexpr auto table_of() {
    return describe(Of<R>{});
}

// ---- reading ----

template <class T>
std::expected<T, shared::json::Error> read_value(const shared::json::Value& v);

// A JSON array whose elements are read as T; a bad element's error names its index.
template <class T>
std::expected<std::vector<T>, shared::json::Error> read_array(const shared::json::Value& v) {
    if (!v.is_array()) return std::unexpected(shared::json::kStrictReader.invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.as_array().size());
    for (std::size_t i = 0; const auto& element : v.as_array()) {
        auto item = read_value<T>(element);
        if (!item) return std::unexpected(std::move(item.error().in_element(i)));
        out.push_back(std::move(*item));
        ++i;
    }
    return out;
}

// The reader of a C++ type: the strict reader's for strings, booleans, integers (by width) and
// doubles; arrays element by element; records by their own `from_json`.
template <class T>
std::expected<T, shared::json::Error> read_value(const shared::json::Value& v) {
    const auto& strict = shared::json::kStrictReader;
    if constexpr (std::is_same_v<T, std::string>)
        return strict.string(v);
    else if constexpr (std::is_same_v<T, bool>)
        return strict.boolean(v);
    else if constexpr (std::is_integral_v<T>)
        return strict.template integer<T>(v);
    else if constexpr (std::is_same_v<T, double>)
        return strict.f64(v);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return strict.strings(v);
    else if constexpr (is_vector<T>::value)
        return read_array<typename T::value_type>(v);
    else
        return T::from_json(v);
}

// Whether read_value reads T (a field of another type names its own reader).
template <class T>
concept DefaultReadable = std::is_same_v<T, std::string> || std::is_arithmetic_v<T> || is_vector<T>::value ||
                          requires(const shared::json::Value& v) { T::from_json(v); };

template <class R, class M>
void read_field(BodyRecord& body, const Field<R, M>& f, R& out) {
    if (!f.in_body) return;
    using V = typename Field<R, M>::Value;
    Reader<V> read = f.read;
    if constexpr (DefaultReadable<V>) {
        if (read == nullptr) read = &read_value<V>;
    }
    if constexpr (is_optional<M>::value) {
        if (f.presence == Presence::Optional || f.presence == Presence::Nullable) {
            body.optional(f.name, read, out.*(f.member));
            return;
        }
    }
    if (f.presence == Presence::Defaulted && f.null_is_absent) {
        std::optional<V> given;
        body.optional(f.name, read, given);
        if (given) out.*(f.member) = std::move(*given);
    } else if (f.presence == Presence::Defaulted)
        body.defaulted(f.name, read, out.*(f.member));
    else
        body.required(f.name, read, out.*(f.member));
}

// Whether every body field of R has a reader (its type's, or one of its own).
template <class R>
consteval bool readable() {
    constexpr auto table = table_of<R>();
    return std::apply(
        [](const auto&... f) {
            return ((!f.in_body || f.read != nullptr ||
                     DefaultReadable<typename std::remove_cvref_t<decltype(f)>::Value>) &&
                    ...);
        },
        table.fields);
}

// The record from a JSON object (members by name, others ignored) or an array of its body
// fields in declaration order. With `leading`, only that many leading body fields are read (a
// record whose array form may leave out its trailing fields); the rest keep their defaults.
template <class R>
std::expected<R, shared::json::Error> read(const shared::json::Value& value, std::size_t leading = SIZE_MAX) {
    static_assert(readable<R>(), "a body field of a type without a reader names its own");
    constexpr auto table = table_of<R>();
    constexpr std::size_t count = std::apply([](const auto&... f) { return (std::size_t{f.in_body} + ... + 0); },
                                             table.fields);
    constexpr auto names = std::apply(
        [](const auto&... f) {
            std::array<std::string_view, count> out{};
            std::size_t i = 0;
            ((f.in_body ? void(out[i++] = f.name) : void()), ...);
            return out;
        },
        table.fields);
    const std::size_t used = leading < count ? leading : count;
    auto body = BodyRecord::open(value, table.name, std::span<const std::string_view>(names.data(), used));
    if (!body) return std::unexpected(std::move(body.error()));
    R out;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
            ((f.in_body && index++ < used ? read_field(*body, f, out) : void()), ...);
        },
        table.fields);
    return body->finish(std::move(out));
}

// ---- writing ----

template <class V>
inline constexpr bool kJsonWritable = std::is_constructible_v<Json, const V&>;

template <class R, class M>
Json written(const Field<R, M>& f, const typename Field<R, M>::Value& value) {
    if (f.write != nullptr) return f.write(value);
    if constexpr (kJsonWritable<typename Field<R, M>::Value>) return Json(value);
    return nullptr;  // not reached: write() refuses such a table at compile time
}

// Whether every field of R has a writer (nlohmann's for its type, or one of its own).
template <class R>
consteval bool writable() {
    constexpr auto table = table_of<R>();
    return std::apply(
        [](const auto&... f) {
            return ((f.write != nullptr || kJsonWritable<typename std::remove_cvref_t<decltype(f)>::Value>) && ...);
        },
        table.fields);
}

template <class R, class M>
void write_field(Json& j, const Field<R, M>& f, const R& record) {
    const auto& value = record.*(f.member);
    if constexpr (is_optional<M>::value) {
        if (!value) {
            if (f.presence != Presence::Optional) j[std::string(f.name)] = nullptr;
            return;
        }
        j[std::string(f.name)] = written(f, *value);
    } else {
        j[std::string(f.name)] = written(f, value);
    }
}

// The record as a JSON object with its keys in declaration order.
template <class R>
void write(Json& j, const R& record) {
    static_assert(writable<R>(), "a field of a type nlohmann cannot write names its own writer");
    constexpr auto table = table_of<R>();
    j = Json::object();
    std::apply([&](const auto&... f) { (write_field(j, f, record), ...); }, table.fields);
}

// ---- documenting ----

template <class R, class M>
openapi::Field document_field(const Field<R, M>& f) {
    openapi::Schema schema = f.type.schema();
    if (!f.description.empty()) schema.description = f.description;
    switch (f.presence) {
        case Presence::Optional:
        case Presence::Nullable: return openapi::optional(f.name, std::move(schema));
        case Presence::Defaulted: return openapi::defaulted(f.name, std::move(schema));
        case Presence::Required: break;
    }
    return openapi::required(f.name, std::move(schema));
}

// The record's OpenAPI object schema.
template <class R>
openapi::Schema schema() {
    constexpr auto table = table_of<R>();
    std::vector<openapi::Field> fields;
    std::apply([&](const auto&... f) { (fields.push_back(document_field(f)), ...); }, table.fields);
    return openapi::object(table.description, std::move(fields), table.example);
}

// The record as a documented component, under its record name.
template <class R>
openapi::Component component() {
    return {table_of<R>().name, &schema<R>};
}

// A text as a template argument (a component's name and description).
template <std::size_t N>
struct Text {
    char chars[N]{};
    constexpr Text(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

// The record documented once more under another component name and description (one answer
// record that several operations name differently).
template <class R, Text Name, Text Description>
openapi::Component component_as() {
    return {Name.view(), [] {
                openapi::Schema s = schema<R>();
                s.description = Description.view();
                return s;
            }};
}

}  // namespace velkora::http::dto
