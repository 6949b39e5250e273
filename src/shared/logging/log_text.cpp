#include "shared/logging/log_text.hpp"

#include "shared/text/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velkora::log {
namespace {

enum class Form { text, json };

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kHex[] = "0123456789abcdef";

constexpr std::uint64_t has_zero_byte(std::uint64_t w) { return (w - kOnes) & ~w & kHigh; }

// Whether one of eight bytes may need escaping: a control, DEL, a byte of a multi-byte sequence
// (checked on its own) and, in JSON, a quote or a backslash. Most words of most lines pass at once.
bool word_needs_look(std::uint64_t w, Form form) {
    std::uint64_t hit = ((w - kOnes * 0x20) & ~w & kHigh) | (w & kHigh) | has_zero_byte(w ^ (kOnes * 0x7F));
    if (form == Form::json) hit |= has_zero_byte(w ^ (kOnes * '"')) | has_zero_byte(w ^ (kOnes * '\\'));
    return hit != 0;
}

bool ascii_needs_escape(unsigned char c, Form form) {
    return c < 0x20 || c == 0x7F || (form == Form::json && (c == '"' || c == '\\'));
}

// A well-formed sequence of `length` bytes at `pos` that encodes U+0080 to U+009F.
bool is_c1(std::string_view s, std::size_t pos, std::size_t length) {
    return length == 2 && static_cast<unsigned char>(s[pos]) == 0xC2 && static_cast<unsigned char>(s[pos + 1]) < 0xA0;
}

// How many bytes from the start are copied as they are.
std::size_t clean_prefix(std::string_view s, Form form) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (n - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            if (!word_needs_look(w, form)) {
                i += 8;
                continue;
            }
        }
        // The flagged word (or the short rest) byte by byte.
        for (const std::size_t end = std::min(n, i + 8); i < end;) {
            const unsigned char c = p[i];
            if (c < 0x80) {
                if (ascii_needs_escape(c, form)) return i;
                ++i;
            } else if (c >= 0xC3 && c <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                i += 2;  // the common two-byte sequences (Latin, Greek, Cyrillic ...): never a control
            } else {
                const std::size_t length = shared::text::utf8_sequence_length(s, i);
                if (length == 0 || is_c1(s, i, length)) return i;
                i += length;
            }
        }
    }
    return i;
}

void append_hex(std::string& out, std::string_view prefix, unsigned char c) {
    out += prefix;
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

void append_ascii_escape(std::string& out, unsigned char c, Form form) {
    switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    if (form == Form::text) return append_hex(out, "\\x", c);
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        default: append_hex(out, "\\u00", c);
    }
}

void append_escaped(std::string& out, std::string_view s, Form form) {
    std::size_t i = 0;
    for (;;) {
        const std::size_t clean = clean_prefix(s.substr(i), form);
        out.append(s.data() + i, clean);
        i += clean;
        if (i == s.size()) return;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            append_ascii_escape(out, c, form);
            ++i;
        } else if (shared::text::utf8_sequence_length(s, i) == 0) {
            out += kReplacement;
            ++i;
        } else {  // a C1 control: U+0080 to U+009F
            append_hex(out, "\\u00", static_cast<unsigned char>(s[i + 1]));  // C2 xx is U+00xx
            i += 2;
        }
    }
}

}  // namespace

void append_line_text(std::string& out, std::string_view text) { append_escaped(out, text, Form::text); }

void escape_line_text(std::string& line, std::size_t from) {
    const std::size_t clean = from + clean_prefix(std::string_view(line).substr(from), Form::text);
    if (clean == line.size()) return;
    const std::string rest = line.substr(clean);
    line.resize(clean);
    append_escaped(line, rest, Form::text);
}

void append_line_json(std::string& out, std::string_view text) {
    out += '"';
    append_escaped(out, text, Form::json);
    out += '"';
}

}  // namespace velkora::log
