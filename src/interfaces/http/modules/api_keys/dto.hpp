#pragma once
// The API-key creation body and how a key is shown: never the key itself (except once, in the
// creation answer) and never its hash.
#include "interfaces/http/common/api_response.hpp"
#include "shared/json/value.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {
struct ApiKey;
}

namespace velkora::http::openapi {
struct Component;
}

namespace velkora::http::api_keys {

struct CreateApiKeyRequest {
    std::string name;
    std::vector<std::string> scopes;
    std::optional<std::int64_t> expires_in_days;  // absent or null: never expires

    static std::expected<CreateApiKeyRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

struct ApiKeyResponse {
    std::string id;
    std::string name;
    std::string prefix;
    std::vector<std::string> scopes;
    bool is_active = true;
    std::string created_at;
    std::optional<std::string> expires_at;
    std::optional<std::string> last_used_at;

    static ApiKeyResponse of(const domain::ApiKey& key);
};
void to_json(Json& j, const ApiKeyResponse& key);

struct CreatedApiKeyResponse {
    std::string key;  // the full key, shown this once
    ApiKeyResponse api_key;
};
void to_json(Json& j, const CreatedApiKeyResponse& created);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::api_keys
