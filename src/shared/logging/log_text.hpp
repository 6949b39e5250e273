#pragma once
// How a text is written into a log line. Messages and field values carry what stations and clients
// sent; written raw, a line break or a terminal escape in them would start a line of their own or
// drive the reader's terminal. Every other byte is kept, so a line without such characters is
// written exactly as given.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkora::log {

// Text lines: \n, \r and \t as those, the other C0 controls and DEL as \x1b, the C1 controls as
// \u0085, each byte of ill-formed UTF-8 as U+FFFD.
void append_line_text(std::string& out, std::string_view text);
// The same, in place, for what `line` holds from `from` on; copies only when something is escaped.
void escape_line_text(std::string& line, std::size_t from);
// JSON lines: a quoted JSON string, with `"`, `\` and the C0 controls in JSON's escapes, DEL as
// \u007f, the C1 controls as \u0085 and ill-formed UTF-8 as U+FFFD (valid JSON whatever the input).
void append_line_json(std::string& out, std::string_view text);

}  // namespace velkora::log
