/*
 * Appends a string to the caller's buffer in quoted JSON form, byte by byte, keeping what the
 * buffer already holds.
 */
#include "shared/json/write.hpp"

namespace velkora::shared::json {

void append_quoted(std::string& out, std::string_view s, bool escape_delete) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // Unsigned, so bytes of non-ASCII characters cannot turn negative and pass for controls
        // below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || (escape_delete && c == 0x7F)) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace velkora::shared::json
