#pragma once
// API keys: "vkocpp_" + optional name slug + "_" + 32 hex characters of randomness. Only the
// SHA-256 of the whole key is stored, beside a display prefix that does not reveal it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::infra::crypto {

inline constexpr std::string_view kApiKeyPrefix = "vkocpp_";

struct ApiKeyInfo {
    std::string id;
    std::string name;
    std::string prefix;
    std::string key_hash;
    std::vector<std::string> scopes;
    std::optional<std::string> user_id;
    std::chrono::system_clock::time_point created_at;
    std::optional<std::chrono::system_clock::time_point> expires_at;
    std::optional<std::chrono::system_clock::time_point> last_used_at;
    bool is_active = true;
};

struct GeneratedApiKey {
    std::string key;  // shown once to its creator; never stored or logged
    ApiKeyInfo info;
};

GeneratedApiKey generate_api_key(std::string_view name, std::optional<std::string> user_id,
                                 std::vector<std::string> scopes);

// SHA-256 of the key text exactly as given, 64 lower-case hex characters.
std::string hash_api_key(std::string_view key);

// The slug a key name contributes: ASCII letters and digits kept (lower-cased), every other
// character one "-", runs collapsed, trimmed, cut to 24.
std::string api_key_slug(std::string_view name);

}  // namespace velkora::infra::crypto
