/*
 * Converts parsed JSON values to C++ types and words the errors for values that do not fit. Each
 * typed read checks the value's kind first and converts after that; a mismatch goes through
 * invalid_type(), which joins a description of the value found, the type expected and the
 * position. The reader's number wording decides how much an error tells about a number, and for
 * integers also whether "-0" suits an unsigned field.
 */
#include "shared/json/read.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace velkora::shared::json {

// Escapes quotes, backslashes, tabs and line breaks so that the quoted value stays on one line of
// the message; other bytes are copied unchanged.
std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

std::string describe_float(double d) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // so 0.1 stays "0.1", and 64 bytes are enough for it.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string digits(buf, ec == std::errc{} ? end : buf);
    // Whole values keep a decimal point so they read as floating point ("8080.0").
    if (std::isfinite(d) && digits.find_first_of(".e") == std::string::npos) digits += ".0";
    return fmt::format("floating point `{}`", digits);
}

std::string describe_integer(std::string_view literal) { return fmt::format("integer `{}`", literal); }

std::string describe_bool(bool b) { return fmt::format("boolean `{}`", b); }

// Two names give "`a` or `b`", three give "one of `a`, `b`, `c`". unknown_field() words an empty
// list itself and does not come here with one.
std::string expected_one_of(std::span<const std::string_view> names) {
    switch (names.size()) {
        case 0: return "nothing";
        case 1: return fmt::format("`{}`", names[0]);
        case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
        default: {
            std::string out = "one of ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) out += ", ";
                out += fmt::format("`{}`", names[i]);
            }
            return out;
        }
    }
}

Error invalid_type_error(std::string_view found, std::string_view expected, Position at) {
    return Error{fmt::format("invalid type: {}, expected {}", found, expected), at, {}};
}

Error missing_field(std::string_view name, Position at) {
    return Error{fmt::format("missing field `{}`", name), at, {}};
}

Error unknown_field(std::string_view name, std::span<const std::string_view> expected, Position at) {
    if (expected.empty()) return Error{fmt::format("unknown field `{}`, there are no fields", name), at, {}};
    return Error{fmt::format("unknown field `{}`, expected {}", name, expected_one_of(expected)), at, {}};
}

Error unknown_variant(std::string_view found, std::span<const std::string_view> expected, Position at) {
    return Error{fmt::format("unknown variant `{}`, expected {}", found, expected_one_of(expected)), at, {}};
}

namespace {

double literal_to_double(const std::string& literal) {
    double d = 0;
    auto [ptr, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
    // On this error from_chars leaves d untouched, so without the branch 1e400 would read as 0.
    // The infinity keeps the literal's sign and lets f64() refuse the number.
    if (ec == std::errc::result_out_of_range) return literal.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    return d;
}

}  // namespace

std::string Reader::describe(const Value& found) const {
    switch (found.kind()) {
        case Kind::null: return "null";
        case Kind::boolean: return describe_bool(found.as_bool());
        case Kind::number: {
            // Generic wording hides both the digits and whether the number was whole.
            if (wording_ == NumberWording::generic) return "number";
            const auto& n = found.as_number();
            if (n.is_integer()) return describe_integer(n.literal);
            return describe_float(literal_to_double(n.literal));
        }
        case Kind::string: return describe_string(found.as_string());
        case Kind::array: return "sequence";
        case Kind::object: return "map";
    }
    return "value";
}

Error Reader::invalid_type(const Value& found, std::string_view expected) const {
    return invalid_type_error(describe(found), expected, found.position());
}

// Reads an integer literal from its text, never through a double, so large values keep all their
// digits. The bounds come from the caller: with a maximum of 255, the literal 300 parses and is
// then refused by the range check. Success fills both halves of the result, and the caller takes
// the one that matches its field.
std::expected<Reader::Wide, Error> Reader::integer_in(const Value& v, std::string_view type_name, bool is_signed,
                                                     std::int64_t min, std::uint64_t max) const {
    if (!v.is_number()) return std::unexpected(invalid_type(v, type_name));
    const auto& literal = v.as_number().literal;
    const bool generic = wording_ == NumberWording::generic;
    const auto out_of_range = [&] {
        if (generic) return Error{"invalid number", v.position(), {}};
        return Error{fmt::format("invalid value: {}, expected {}", describe_integer(literal), type_name),
                     v.position(), {}};
    };
    // A fraction is refused, not rounded. In the detailed wording 1.5 is a wrong type, while a
    // whole number outside the bounds is a wrong value.
    if (!v.as_number().is_integer()) {
        if (generic) return std::unexpected(Error{"invalid number", v.position(), {}});
        return std::unexpected(invalid_type(v, type_name));
    }
    const bool negative = literal.front() == '-';
    // A generic value's unsigned field takes digits only: "-0" is no unsigned literal.
    if (negative && !is_signed && generic) return std::unexpected(out_of_range());

    const char* first = literal.data();
    const char* last = literal.data() + literal.size();
    Wide out;
    if (negative) {
        std::int64_t s = 0;
        auto [ptr, ec] = std::from_chars(first, last, s);
        // from_chars reports a number below the 64-bit range through ec, and the comparison with
        // min handles narrower types. With a min of 0, "-1" fails here while "-0" parses to 0 and
        // passes.
        if (ec != std::errc{} || ptr != last || s < min) return std::unexpected(out_of_range());
        out.as_signed = s;
        out.as_unsigned = 0;  // only "-0" reaches here for unsigned fields
    } else {
        std::uint64_t u = 0;
        auto [ptr, ec] = std::from_chars(first, last, u);
        // The comparison is unsigned, so a 64-bit unsigned field can take values up to
        // 18446744073709551615.
        if (ec != std::errc{} || ptr != last || u > max) return std::unexpected(out_of_range());
        out.as_unsigned = u;
        // For an unsigned field above 9223372036854775807 this half wraps to a negative number, so
        // such a field must be read from as_unsigned.
        out.as_signed = static_cast<std::int64_t>(u);  // u <= max of a signed type when is_signed
    }
    return out;
}

// Whole numbers are accepted too, but above 2^53 they may round: 9007199254740993 becomes
// 9007199254740992.
std::expected<double, Error> Reader::f64(const Value& v) const {
    if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
    double d = literal_to_double(v.as_number().literal);
    if (!std::isfinite(d)) return std::unexpected(Error{"number out of range", v.position(), {}});
    return d;
}

std::expected<std::string, Error> Reader::string(const Value& v) const {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.as_string();
}

std::expected<bool, Error> Reader::boolean(const Value& v) const {
    if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
    return v.as_bool();
}

// All or nothing: the first element that is not a string ends the read, and the strings gathered
// so far are dropped. An empty array gives an empty vector.
std::expected<std::vector<std::string>, Error> Reader::strings(const Value& v) const {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.as_array().size());
    std::size_t i = 0;
    for (const auto& element : v.as_array()) {
        auto s = string(element);
        // The index tells which element failed: for ["a", 5] it is 1.
        if (!s) return std::unexpected(std::move(s.error().in_element(i)));
        out.push_back(std::move(*s));
        ++i;
    }
    return out;
}

// Hands out a reference wrapper, as std::expected cannot hold a plain reference. The members are
// not copied, so the result must not outlive the value it was read from.
std::expected<std::reference_wrapper<const Value::Object>, Error> Reader::object(const Value& v,
                                                                                 std::string_view expecting) const {
    if (!v.is_object()) return std::unexpected(invalid_type(v, expecting));
    return std::cref(v.as_object());
}

// Names are compared exactly, including case. A string that matches none of them is reported with
// the whole list, a value of another kind as a wrong type.
std::expected<std::string, Error> Reader::variant(const Value& v, std::span<const std::string_view> variants) const {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    for (auto name : variants) {
        if (v.as_string() == name) return v.as_string();
    }
    return std::unexpected(unknown_variant(v.as_string(), variants, v.position()));
}

std::expected<std::reference_wrapper<const Value>, Error> Reader::required(const Value& object,
                                                                           std::string_view name) const {
    const Value* member = object.find(name);
    // An absent member has no position of its own, so the error points at the object that should
    // hold it.
    if (member == nullptr) return std::unexpected(missing_field(name, object.position()));
    return std::cref(*member);
}

}  // namespace velkora::shared::json
