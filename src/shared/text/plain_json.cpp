/*
 * Parses JSON text in one forward pass into an nlohmann value and gives up with nullopt at the
 * first thing it does not handle. One cursor moves through the text: value() picks a reader by the
 * next byte, and objects and arrays share a loop that comes back to value() for their contents. A
 * reader that fails returns false, which passes up through all its callers. The cursor and the
 * half-built value are then abandoned, so nothing has to be rewound or cleaned up on the way out.
 */
#include "shared/text/plain_json.hpp"

#include "shared/text/utf8.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace velkora::shared {
namespace {

using json = nlohmann::json;

// Bytes copied as they are inside a string: not the quote, not the backslash, no control
// character (refused by JSON) and nothing beyond ASCII (nlohmann checks UTF-8; that is left to it).
constexpr std::array<bool, 256> kPlainStringByte = [] {
    // Bytes below 0x20 and from 0x80 up keep the initial false; 0x7F counts as plain.
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) table[c] = c != '"' && c != '\\';
    return table;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent over the JSON grammar (RFC 8259), building the value as nlohmann's reader
// would: integers as unsigned when they fit 64 bits unsigned and have no sign, as signed when they
// fit 64 bits signed, otherwise as doubles; a repeated object member keeps its last value.
class PlainReader {
public:
    // Keeps only pointers into the text, which must outlive the reader.
    PlainReader(std::string_view text, int max_depth)
        : p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

    // Good for one call, since it uses up the cursor. Empty text fails in value(), and anything
    // but white space after the root fails here.
    std::optional<json> read() {
        json root;
        skip_space();
        if (!value(root, 0)) return std::nullopt;
        skip_space();
        if (p_ != end_) return std::nullopt;
        return root;
    }

private:
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool next_is(char c) const { return p_ != end_ && *p_ == c; }

    // The length is compared first because the text need not end in a null byte. On a mismatch the
    // cursor stays put.
    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
        p_ += w.size();
        return true;
    }

    // Expects the cursor on the value's first byte; callers skip white space beforehand. `depth`
    // counts the containers already open around the value: with a maximum of 1, "[1]" is read and
    // "[[1]]" is refused.
    bool value(json& out, int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't':
                // Set before the word is checked; a misspelt word fails the whole read, so the
                // early value is never returned.
                out = true;
                return word("true");
            case 'f':
                out = false;
                return word("false");
            case 'n':
                out = nullptr;
                return word("null");
            default: return number(out);
        }
    }

    // The members of an object or the items of an array, each read by `entry`, up to `close`.
    template <class Entry>
    bool entries(char close, int depth, Entry entry) {
        // Checked before anything inside is read, which bounds the recursion and with it the stack
        // use.
        if (depth > max_depth_) return false;
        ++p_;
        skip_space();
        // An empty container ends here because the loop below demands an entry after each comma.
        // That is also how "[1,]" fails: the entry reader meets the ']'.
        if (next_is(close)) {
            ++p_;
            return true;
        }
        for (;;) {
            if (!entry()) return false;
            skip_space();
            if (next_is(',')) {
                ++p_;
                skip_space();
                continue;
            }
            if (!next_is(close)) return false;
            ++p_;
            return true;
        }
    }

    bool object(json& out, int depth) {
        out = json::object();
        // Not null, as `out` was just made an object. Members are read straight into their slots
        // in the map.
        auto& members = *out.get_ptr<json::object_t*>();
        return entries('}', depth, [&] {
            if (!next_is('"')) return false;
            std::string key;
            if (!string(key)) return false;
            skip_space();
            if (!next_is(':')) return false;
            ++p_;
            skip_space();
            // A repeated member's slot is found again and takes the later value.
            return value(members.try_emplace(std::move(key)).first->second, depth);
        });
    }

    bool array(json& out, int depth) {
        out = json::array();
        auto& items = *out.get_ptr<json::array_t*>();
        // The new item starts as null and is filled in place. `items` does not grow again until
        // that read returns, so the reference stays valid through nested containers.
        return entries(']', depth, [&] { return value(items.emplace_back(), depth); });
    }

    // Appends each run of plain bytes in one step and stops only at the end of the text, a quote,
    // a backslash or a byte it refuses.
    bool string(std::string& out) {
        ++p_;  // the opening quote
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && kPlainStringByte[static_cast<unsigned char>(*p_)]) ++p_;
            out.append(run, p_);
            if (p_ == end_) return false;
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            // A control character or a byte beyond ASCII ends the read here.
            if (*p_ != '\\' || !escape(out)) return false;
        }
    }

    bool escape(std::string& out) {
        ++p_;  // the backslash
        if (p_ == end_) return false;
        // The letter is consumed before it is judged, so unicode_escape() starts at the first hex
        // digit.
        switch (*p_++) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': return unicode_escape(out);
            default: return false;
        }
    }

    // Most significant digit first: "00e9" gives 0xE9. The length check up front lets the loop
    // read without testing for the end.
    bool hex4(std::uint32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            std::uint32_t digit = 0;
            if (is_digit(c)) {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            out = out << 4 | digit;
        }
        return true;
    }

    // \uXXXX, a surrogate pair as one code point; a lone surrogate is refused, as nlohmann does.
    bool unicode_escape(std::string& out) {
        std::uint32_t code = 0;
        if (!hex4(code)) return false;
        // The second half of a pair cannot come first.
        if (code >= 0xDC00 && code <= 0xDFFF) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (!word("\\u")) return false;
            std::uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(out, code);
        return true;
    }

    // False when no digit stands at the cursor, which is how "1." and "1e" fail.
    bool digits() {
        const char* from = p_;
        while (p_ != end_ && is_digit(*p_)) ++p_;
        return p_ != from;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number(json& out) {
        const char* const start = p_;
        if (next_is('-')) ++p_;
        if (next_is('0')) {
            // No further digits are taken after a leading zero. In "01" the 1 is left behind, and
            // the caller fails on finding it where a separator or the end should be.
            ++p_;
        } else if (p_ == end_ || *p_ < '1' || *p_ > '9' || !digits()) {
            return false;
        }
        bool integral = true;
        if (next_is('.')) {
            integral = false;
            ++p_;
            if (!digits()) return false;
        }
        if (next_is('e') || next_is('E')) {
            integral = false;
            ++p_;
            if (next_is('+') || next_is('-')) ++p_;
            if (!digits()) return false;
        }
        // 18446744073709551615 stays an unsigned integer; one more overflows from_chars and falls
        // through to the double below. "-0" becomes the signed integer 0.
        if (integral) {
            if (*start == '-') {
                std::int64_t v = 0;
                if (auto [end, ec] = std::from_chars(start, p_, v); ec == std::errc{} && end == p_) {
                    out = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                if (auto [end, ec] = std::from_chars(start, p_, v); ec == std::errc{} && end == p_) {
                    out = v;
                    return true;
                }
            }
            // Beyond 64 bits: a double, as nlohmann reads it.
        }
        double v = 0;
        // 1e400 is out of range and fails the read instead of becoming infinity.
        if (auto [end, ec] = std::from_chars(start, p_, v); ec != std::errc{} || end != p_ || !std::isfinite(v))
            return false;
        out = v;
        return true;
    }

    const char* p_;
    const char* const end_;
    const int max_depth_;
};

}  // namespace

std::optional<json> read_plain_json(std::string_view text, int max_depth) {
    return PlainReader(text, max_depth).read();
}

}  // namespace velkora::shared
