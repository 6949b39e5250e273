#pragma once
// OCPP frames are logged whole; the values of secret configuration keys and variables
// (AuthorizationKey, BasicAuthPassword, anything named like a password) are masked first.
#include <string>
#include <string_view>

namespace velkora::shared {

inline constexpr std::string_view kMaskedSecret = "***";

// The frame text with secret values replaced by "***"; unchanged when it holds none. Text that
// mentions a secret name but is not JSON is withheld altogether.
std::string mask_secrets(std::string_view frame_text);

}  // namespace velkora::shared
