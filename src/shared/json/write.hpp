#pragma once
// Building blocks of compact JSON text for hand-written writers (records whose exact layout is fixed).
#include <string>
#include <string_view>

namespace velkora::shared::json {

// Appends `s` as a JSON string: `"` and `\` escaped, \b \t \n \f \r, other controls as \u00xx
// (lower-case hex); the slash and non-ASCII UTF-8 stay as they are. With `escape_delete`, U+007F is
// escaped too (TOML basic strings use the same escapes but forbid a raw DEL).
void append_quoted(std::string& out, std::string_view s, bool escape_delete = false);

}  // namespace velkora::shared::json
