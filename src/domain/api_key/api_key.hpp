#pragma once
// An API key as stored: never the key itself, only its SHA-256 and a display prefix.
#include "shared/time/rfc3339.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

struct ApiKey {
    std::string id;  // UUID v4
    std::string name;
    std::string key_hash;  // 64 lower-case hex digits
    std::string prefix;    // display form
    std::optional<std::string> user_id = std::nullopt;
    std::vector<std::string> scopes{};
    bool is_active = true;  // false once revoked
    shared::UtcTime created_at{};
    std::optional<shared::UtcTime> expires_at = std::nullopt;  // authenticates while now <= expires_at
    std::optional<shared::UtcTime> last_used_at = std::nullopt;

    bool operator==(const ApiKey&) const = default;
};

}  // namespace velkora::domain
