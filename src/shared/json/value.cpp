/*
 * Turns JSON text into a tree of Value nodes by recursive descent, and supplies the factories,
 * lookups and error paths that go with it. parse makes one Parser per call; its methods share a
 * cursor, a line number and a line start, and parse_value picks the sub-parser from the next byte,
 * with arrays and objects calling back into it. The first failure ends the parse and travels up
 * unchanged with its position, so no partial tree is returned. Strings are decoded while they are
 * read, but numbers stay as checked text. Errors made here have an empty path, which in_field and
 * in_element fill from the inside out.
 */
#include "shared/json/value.hpp"

#include "shared/text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace velkora::shared::json {

std::string Error::text() const {
    return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

std::string Error::text_with_path() const {
    return path.empty() ? text() : fmt::format("{}: {}", path, text());
}

// Called innermost first, since each call puts its name in front. An index already in front joins
// without a dot: "items" before "[2].name" gives "items[2].name", while "server" before "api_port"
// gives "server.api_port".
Error& Error::in_field(std::string_view name) {
    if (path.empty()) {
        path = std::string(name);
    } else if (path.front() == '[') {
        path = fmt::format("{}{}", name, path);
    } else {
        path = fmt::format("{}.{}", name, path);
    }
    return *this;
}

// The dot goes in only when a name follows: index 2 gives "[2].name" before "name", but "[2][0]"
// before "[0]".
Error& Error::in_element(std::size_t index) {
    if (path.empty() || path.front() == '[') {
        path = fmt::format("[{}]{}", index, path);
    } else {
        path = fmt::format("[{}].{}", index, path);
    }
    return *this;
}

// Looks at the spelling, not the value: "1e3" and "8080.0" are not integers here, "-0" is.
bool Value::Number::is_integer() const {
    return literal.find_first_of(".eE") == std::string::npos;
}

Value Value::null(Position at) {
    // A default Value already holds monostate, the first variant alternative, which kind() maps to
    // Kind::null; the alternatives and the Kind enumerators must keep the same order.
    Value v;
    v.position_ = at;
    return v;
}

Value Value::boolean(bool b, Position at) {
    Value v;
    v.data_ = b;
    v.position_ = at;
    return v;
}

Value Value::number(std::string literal, Position at) {
    Value v;
    // The literal is stored unchecked; parse_number has validated its own, and other callers must
    // pass well-formed number text.
    v.data_ = Number{std::move(literal)};
    v.position_ = at;
    return v;
}

Value Value::string(std::string s, Position at) {
    Value v;
    v.data_ = std::move(s);
    v.position_ = at;
    return v;
}

Value Value::array(Array elements, Position at) {
    Value v;
    v.data_ = std::move(elements);
    v.position_ = at;
    return v;
}

Value Value::object(Object members, Position at) {
    Value v;
    v.data_ = std::move(members);
    v.position_ = at;
    return v;
}

// A linear search that gives nullptr both for an absent name and for a value that is not an
// object. The pointer refers into this Value, so changing the member list can invalidate it.
const Value* Value::find(std::string_view name) const {
    if (!is_object()) return nullptr;
    const auto& members = as_object();
    // Walks backwards so that the last of several equal names is met first.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->name == name) return &it->value;
    }
    return nullptr;
}

// Only pointers are sorted, so the object keeps its document order. They stay usable only while
// the member list is neither changed nor destroyed. A value that is not an object gives an empty
// list.
std::vector<const Member*> Value::members_by_name() const {
    std::vector<const Member*> out;
    if (!is_object()) return out;
    for (const auto& m : as_object()) out.push_back(&m);
    // Stable, so a repeated name (possible only when built by hand) keeps document order.
    std::stable_sort(out.begin(), out.end(), [](const Member* a, const Member* b) { return a->name < b->name; });
    return out;
}

namespace {

class Parser {
public:
    // Keeps a view, so the text must outlive the parser. The finished tree owns copies of its
    // strings and literals and does not need the text.
    Parser(std::string_view text, ParseOptions options) : text_(text), options_(options) {}

    std::expected<Value, Error> run() {
        skip_whitespace();
        auto value = parse_value(0);
        if (!value) return value;
        skip_whitespace();
        // Anything but whitespace after the one top-level value is refused, so "1 2" fails at
        // column 3.
        if (pos_ != text_.size()) return fail("trailing characters");
        return value;
    }

private:
    using Result = std::expected<Value, Error>;

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    Position here() const { return at(pos_); }
    // Valid only for offsets on the current line, as the column is measured from line_start_: with
    // a line starting at offset 10, offset 12 is column 3.
    Position at(std::size_t offset) const {
        return {line_, static_cast<std::uint32_t>(offset - line_start_ + 1)};
    }

    std::unexpected<Error> fail(std::string message) const { return fail_at(std::move(message), here()); }
    static std::unexpected<Error> fail_at(std::string message, Position where) {
        return std::unexpected(Error{std::move(message), where, {}});
    }

    // Line breaks can only occur here: raw control characters inside strings are refused.
    void skip_whitespace() {
        while (!at_end()) {
            char c = peek();
            // Only a line feed starts a new line; a carriage return is plain whitespace, so "\r\n"
            // counts once.
            if (c == '\n') {
                ++pos_;
                ++line_;
                line_start_ = pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    // Expects the caller to have skipped whitespace. The depth is the number of containers already
    // open, 0 at the root.
    Result parse_value(std::size_t depth) {
        if (at_end()) return fail("EOF while parsing a value");
        // Taken before the cursor moves, so the value is placed at its first byte and not where it
        // ended.
        const Position start = here();
        switch (peek()) {
            case 'n': return parse_literal("null", Value::null(start));
            case 't': return parse_literal("true", Value::boolean(true, start));
            case 'f': return parse_literal("false", Value::boolean(false, start));
            case '"': {
                auto s = parse_string();
                if (!s) return std::unexpected(std::move(s.error()));
                return Value::string(std::move(*s), start);
            }
            case '[': return parse_array(depth + 1);
            case '{': return parse_object(depth + 1);
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
                return fail("expected value");
        }
    }

    // The value is built beforehand and handed back only if the whole word matches. A cut "nul"
    // reports the end of input and "nulx" fails at the x; what follows a full word is left to the
    // caller to refuse.
    Result parse_literal(std::string_view word, Value value) {
        for (char expected : word) {
            if (at_end()) return fail("EOF while parsing a value");
            if (peek() != expected) return fail("expected ident");
            ++pos_;
        }
        return value;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Checks the grammar without converting, so neither size nor precision can make it fail. The
    // sign, whole part, fraction and exponent are consumed in order, and the literal is the text
    // between begin and the cursor.
    Result parse_number() {
        const std::size_t begin = pos_;
        const Position start = here();
        if (peek() == '-') ++pos_;
        if (at_end()) return fail("EOF while parsing a value");
        if (peek() == '0') {
            ++pos_;
            // A leading zero must stand alone: "01" fails at the 1, while "0.1" and "0" go on.
            if (!at_end() && is_digit(peek())) return fail("invalid number");
        } else if (is_digit(peek())) {
            while (!at_end() && is_digit(peek())) ++pos_;
        } else {
            return fail("invalid number");
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (at_end()) return fail("EOF while parsing a value");
            // A point needs a digit after it, and so does an exponent below, even after its sign:
            // "1.x" and "1e+x" are both refused.
            if (!is_digit(peek())) return fail("invalid number");
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end()) return fail("EOF while parsing a value");
            if (!is_digit(peek())) return fail("invalid number");
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        return Value::number(std::string(text_.substr(begin, pos_ - begin)), start);
    }

    // Accepts both letter cases; -1 marks a byte that is no hex digit.
    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads the four digits after "\u".
    std::expected<std::uint32_t, Error> parse_hex4() {
        std::uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return std::unexpected(Error{"EOF while parsing a string", here(), {}});
            int d = hex_digit(peek());
            if (d < 0) return std::unexpected(Error{"invalid escape", here(), {}});
            // Each digit shifts the earlier ones by four bits: "00e9" ends as 0xE9. Four digits
            // cannot exceed 0xFFFF.
            unit = unit * 16 + static_cast<std::uint32_t>(d);
            ++pos_;
        }
        return unit;
    }

    // Expects the cursor on the opening quote and leaves it just past the closing one. Used for
    // values and member names alike, so both come back decoded.
    std::expected<std::string, Error> parse_string() {
        ++pos_;  // opening quote
        std::string out;
        while (true) {
            if (at_end()) return std::unexpected(Error{"EOF while parsing a string", here(), {}});
            // Unsigned, because a UTF-8 byte from 0x80 up could be negative as a plain char and be
            // taken for a control character below.
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c < 0x20) {
                return std::unexpected(
                    Error{"control character (\\u0000-\\u001F) found while parsing a string", here(), {}});
            }
            if (c == '\\') {
                ++pos_;
                if (at_end()) return std::unexpected(Error{"EOF while parsing a string", here(), {}});
                const char e = peek();
                ++pos_;
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        auto cp = parse_escaped_code_point();
                        if (!cp) return std::unexpected(std::move(cp.error()));
                        text::append_utf8(out, *cp);
                        break;
                    }
                    default:
                        // Steps back so the error points at the unknown letter instead of the byte
                        // after it.
                        --pos_;
                        return std::unexpected(Error{"invalid escape", here(), {}});
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++pos_;
                continue;
            }
            // A non-ASCII character is copied whole and unchanged; a length of 0 is treated as
            // malformed text and would otherwise leave the cursor stuck.
            const std::size_t n = text::utf8_sequence_length(text_, pos_);
            if (n == 0) return std::unexpected(Error{"invalid unicode code point", here(), {}});
            out.append(text_.substr(pos_, n));
            pos_ += n;
        }
    }

    // After "\u": one code point, joining a surrogate pair.
    std::expected<std::uint32_t, Error> parse_escaped_code_point() {
        const Position start = here();
        auto first = parse_hex4();
        if (!first) return first;
        // A trailing surrogate cannot come first.
        if (*first >= 0xDC00 && *first <= 0xDFFF) {
            return std::unexpected(Error{"invalid unicode code point", start, {}});
        }
        // Outside the surrogate range the unit is the code point itself, so no second escape is
        // looked for.
        if (*first < 0xD800 || *first > 0xDBFF) return *first;
        if (text_.substr(pos_, 2) != "\\u") {
            // Separates text that stops where the second escape could still begin from text that
            // goes on with something else.
            if (at_end() || (peek() == '\\' && pos_ + 1 >= text_.size())) {
                return std::unexpected(Error{"EOF while parsing a string", here(), {}});
            }
            return std::unexpected(Error{"lone leading surrogate in hex escape", here(), {}});
        }
        pos_ += 2;
        const Position second_at = here();
        auto second = parse_hex4();
        if (!second) return second;
        if (*second < 0xDC00 || *second > 0xDFFF) {
            return std::unexpected(Error{"invalid unicode code point", second_at, {}});
        }
        // Each half gives ten bits: D83D and DE00 yield 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
    }

    Result parse_array(std::size_t depth) {
        const Position start = here();
        // Checked before the bracket is consumed, so the error points at it. With the default
        // limit, 128 nested containers pass and the 129th fails; this bounds the recursion.
        if (depth > options_.max_depth) return fail("recursion limit exceeded");
        ++pos_;
        Value::Array elements;
        skip_whitespace();
        // The empty array is handled apart, because the loop below demands an element first.
        if (!at_end() && peek() == ']') {
            ++pos_;
            return Value::array(std::move(elements), start);
        }
        while (true) {
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing a list");
            auto element = parse_value(depth);
            if (!element) return element;
            elements.push_back(std::move(*element));
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing a list");
            if (peek() == ']') {
                ++pos_;
                return Value::array(std::move(elements), start);
            }
            if (peek() != ',') return fail("expected `,` or `]`");
            ++pos_;
            skip_whitespace();
            // Looked for here so that "[1,]" gets its own message; otherwise parse_value would
            // report "expected value" at the bracket.
            if (!at_end() && peek() == ']') return fail("trailing comma");
        }
    }

    Result parse_object(std::size_t depth) {
        const Position start = here();
        if (depth > options_.max_depth) return fail("recursion limit exceeded");
        ++pos_;
        Value::Object members;
        // Large objects get an index so duplicate checks stay linear overall.
        std::unordered_map<std::string, std::size_t> index;
        constexpr std::size_t kIndexFrom = 16;
        const auto find_member = [&](const std::string& name) -> Member* {
            if (members.size() > kIndexFrom) {
                // Built once, at the first lookup with 17 members present, and kept up to date by
                // the insertion below. Smaller objects are scanned directly and never fill it.
                if (index.empty()) {
                    for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].name, i);
                }
                auto it = index.find(name);
                return it == index.end() ? nullptr : &members[it->second];
            }
            for (auto& m : members) {
                if (m.name == name) return &m;
            }
            return nullptr;
        };

        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return Value::object(std::move(members), start);
        }
        while (true) {
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != '"') return fail("key must be a string");
            // Remembered because a duplicate is noticed only after its value has been parsed, when
            // the cursor is already far past the name.
            const Position name_at = here();
            auto name = parse_string();
            if (!name) return std::unexpected(std::move(name.error()));
            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() != ':') return fail("expected `:`");
            ++pos_;
            skip_whitespace();
            auto value = parse_value(depth);
            if (!value) return value;

            if (Member* existing = find_member(*name)) {
                if (options_.duplicates == DuplicateKeys::reject) {
                    return fail_at(fmt::format("duplicate field `{}`", *name), name_at);
                }
                // Only the value changes: the member keeps its first place in the order and its
                // first name position.
                existing->value = std::move(*value);
            } else {
                // Must come before the push, which moves the name away and changes the size used
                // as the new member's index.
                if (!index.empty()) index.emplace(*name, members.size());
                members.push_back(Member{std::move(*name), name_at, std::move(*value)});
            }

            skip_whitespace();
            if (at_end()) return fail("EOF while parsing an object");
            if (peek() == '}') {
                ++pos_;
                return Value::object(std::move(members), start);
            }
            if (peek() != ',') return fail("expected `,` or `}`");
            ++pos_;
            skip_whitespace();
            if (!at_end() && peek() == '}') return fail("trailing comma");
        }
    }

    std::string_view text_;
    ParseOptions options_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
};

}  // namespace

std::expected<Value, Error> parse(std::string_view text, ParseOptions options) {
    return Parser(text, options).run();
}

}  // namespace velkora::shared::json
