#pragma once
// Standard base64 (RFC 4648 section 4) read strictly.
#include <optional>
#include <string>
#include <string_view>

namespace velkora::shared::text {

// The decoded bytes of padded, canonical base64 (the bits padding leaves unused are zero); none
// on any other text.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace velkora::shared::text
