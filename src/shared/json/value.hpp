#pragma once
// A strict JSON document: every value remembers where it starts in the text, numbers keep their exact
// literal (no conversion to floating point), objects keep their members in document order.
// `parse` is the one JSON reader of the system; typed reading with standard messages is in read.hpp.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkora::shared::json {

// 1-based line and column (the column counts bytes within the line).
struct Position {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    friend bool operator==(const Position&, const Position&) = default;
};

// A reading failure: the message, where it happened and the field path leading there.
struct Error {
    std::string message;  // "invalid type: null, expected a string"
    Position position;
    std::string path;  // "" at the root, else like "server.api_port" or "items[2].name"

    // "message at line L column C"
    std::string text() const;
    // "path: message at line L column C" (just text() at the root)
    std::string text_with_path() const;

    // Prefix the path while an error travels up out of a member or an element.
    Error& in_field(std::string_view name);
    Error& in_element(std::size_t index);
};

enum class Kind { null, boolean, number, string, array, object };

struct Member;

class Value {
public:
    using Array = std::vector<Value>;
    using Object = std::vector<Member>;

    struct Number {
        std::string literal;  // exactly as written, e.g. "-12", "8080.0", "1e3"
        bool is_integer() const;  // no fraction and no exponent
    };

    Value() = default;
    static Value null(Position at = {});
    static Value boolean(bool b, Position at = {});
    static Value number(std::string literal, Position at = {});
    static Value string(std::string s, Position at = {});
    static Value array(Array elements, Position at = {});
    static Value object(Object members, Position at = {});

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    Position position() const { return position_; }

    bool is_null() const { return kind() == Kind::null; }
    bool is_bool() const { return kind() == Kind::boolean; }
    bool is_number() const { return kind() == Kind::number; }
    bool is_string() const { return kind() == Kind::string; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    // Accessors; each requires the matching kind.
    bool as_bool() const { return std::get<bool>(data_); }
    const Number& as_number() const { return std::get<Number>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // The member of an object named `name` (the last one if the document repeated it), else nullptr.
    const Value* find(std::string_view name) const;

    // The object's members ordered by name in byte order (the view generic JSON readers walk).
    std::vector<const Member*> members_by_name() const;

private:
    std::variant<std::monostate, bool, Number, std::string, Array, Object> data_;
    Position position_;
};

struct Member {
    std::string name;
    Position name_position;
    Value value;
};

enum class DuplicateKeys {
    reject,     // "duplicate field `x`" at the repeated name
    last_wins,  // the later value replaces the earlier one
};

struct ParseOptions {
    DuplicateKeys duplicates = DuplicateKeys::reject;
    std::size_t max_depth = 128;  // nesting beyond this fails with "recursion limit exceeded"
};

// Parses one JSON text (RFC 8259, UTF-8). Messages follow the usual strict-reader wording:
// "expected value", "EOF while parsing an object", "trailing characters", "invalid escape" ...
std::expected<Value, Error> parse(std::string_view text, ParseOptions options = {});

}  // namespace velkora::shared::json
