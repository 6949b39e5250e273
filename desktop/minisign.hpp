#pragma once
// Checks a minisign signature (Ed25519; the prehashed "ED" form and the legacy "Ed" form) and its
// trusted comment against a public key.
#include "config/app_config.hpp"

#include <string_view>

namespace velkora::desktop {

// `public_key`: a minisign public-key file's text, or its Base64 (as update settings carry it).
// `signature`: a .minisig file's text, or its Base64 (as update manifests carry it).
config::Outcome<void> verify_minisign(std::string_view public_key, std::string_view signature,
                                      std::string_view message);

// Standard Base64 (padding required); nothing on malformed input.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace velkora::desktop
