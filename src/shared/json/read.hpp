#pragma once
// Typed reading of a parsed JSON value with the standard strict-reader messages:
//   "invalid type: string \"8080\", expected u16"
//   "invalid value: integer `70000`, expected u16"
//   "missing field `name`", "unknown field `x`, expected one of `a`, `b`, `c`"
//   "unknown variant `x`, expected `a` or `b`"
// Every error carries the offending value's position; callers add the field path with
// Error::in_field / in_element on the way up (field() does it for them).
#include "shared/json/value.hpp"

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velkora::shared::json {

template <class T>
concept Integer = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint16_t> ||
                  std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t> ||
                  std::same_as<T, std::int8_t> || std::same_as<T, std::int16_t> ||
                  std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t>;

// "u16", "i32", ... : the names the messages use for integer widths.
template <Integer T>
constexpr std::string_view integer_type_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1: return s ? "i8" : "u8";
        case 2: return s ? "i16" : "u16";
        case 4: return s ? "i32" : "u32";
        default: return s ? "i64" : "u64";
    }
}

// How numbers are named in messages.
enum class NumberWording {
    // Numbers are told apart by literal: "integer `5`" / "floating point `5.0`"; a number that does
    // not fit is "invalid value: integer `70000`, expected u16".
    typed,
    // Readers of a generic value (numbers without a kind): every number is "number" and every number
    // that does not fit an integer field is just "invalid number".
    generic,
};

// Texts for the found-value part of "invalid type: {found}, expected {expected}".
std::string describe_string(std::string_view s);  // string "a\"b"
std::string describe_float(double d);             // floating point `8080.0`
std::string describe_integer(std::string_view literal);  // integer `5`
std::string describe_bool(bool b);                // boolean `true`

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string expected_one_of(std::span<const std::string_view> names);

Error invalid_type_error(std::string_view found, std::string_view expected, Position at);
Error missing_field(std::string_view name, Position at);
Error unknown_field(std::string_view name, std::span<const std::string_view> expected, Position at);
Error unknown_variant(std::string_view found, std::span<const std::string_view> expected, Position at);

class Reader {
public:
    constexpr explicit Reader(NumberWording wording = NumberWording::typed) : wording_(wording) {}

    NumberWording wording() const { return wording_; }

    // "null", "boolean `true`", "integer `5`" / "number", "string \"x\"", "sequence", "map"
    std::string describe(const Value& found) const;

    Error invalid_type(const Value& found, std::string_view expected) const;

    template <Integer T>
    std::expected<T, Error> integer(const Value& v) const {
        auto wide = integer_in(v, integer_type_name<T>(), std::is_signed_v<T>,
                               static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                               static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
        if (!wide) return std::unexpected(std::move(wide.error()));
        if constexpr (std::is_signed_v<T>) {
            return static_cast<T>(wide->as_signed);
        } else {
            return static_cast<T>(wide->as_unsigned);
        }
    }

    std::expected<double, Error> f64(const Value& v) const;
    std::expected<std::string, Error> string(const Value& v) const;
    std::expected<bool, Error> boolean(const Value& v) const;
    // An array of strings; a bad element's error names its index.
    std::expected<std::vector<std::string>, Error> strings(const Value& v) const;
    // The value as an object; `expecting` names the record in the message ("struct ServerConfig").
    std::expected<std::reference_wrapper<const Value::Object>, Error> object(const Value& v,
                                                                             std::string_view expecting) const;
    // One of `variants`, given as a string.
    std::expected<std::string, Error> variant(const Value& v, std::span<const std::string_view> variants) const;

    // Member `name` of an object value, or "missing field `name`" at the object's position.
    std::expected<std::reference_wrapper<const Value>, Error> required(const Value& object,
                                                                       std::string_view name) const;

    // Reads member `name` with `read` (a callable Value -> expected<T, Error>); absent gives nullopt;
    // a failure gets `name` in its path.
    template <class Read>
    auto field(const Value& object, std::string_view name, Read&& read) const
        -> std::expected<std::optional<typename std::invoke_result_t<Read, const Value&>::value_type>, Error> {
        const Value* member = object.find(name);
        if (member == nullptr) return std::nullopt;
        auto r = std::invoke(read, *member);
        if (!r) return std::unexpected(std::move(r.error().in_field(name)));
        return std::optional(std::move(*r));
    }

private:
    struct Wide {
        std::int64_t as_signed = 0;
        std::uint64_t as_unsigned = 0;
    };
    std::expected<Wide, Error> integer_in(const Value& v, std::string_view type_name, bool is_signed,
                                          std::int64_t min, std::uint64_t max) const;

    NumberWording wording_;
};

inline constexpr Reader kStrictReader{NumberWording::typed};
inline constexpr Reader kGenericReader{NumberWording::generic};

}  // namespace velkora::shared::json
