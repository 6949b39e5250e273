#pragma once
// One's own API keys: create (the key itself is returned this once) and revoke.
#include "domain/api_key/api_key.hpp"
#include "domain/storage/store.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace velkora::app {

// A new key and what is stored of it (id, display prefix, SHA-256).
struct IssuedApiKey {
    std::string key;  // shown once to its creator; never stored or logged
    std::string id;
    std::string prefix;
    std::string key_hash;
};
using ApiKeyIssuer = std::function<IssuedApiKey(std::string_view name, const std::string& user_id,
                                                const std::vector<std::string>& scopes)>;

struct CreatedApiKey {
    std::string key;
    domain::ApiKey stored;
};

class ApiKeyService {
public:
    ApiKeyService(std::shared_ptr<const domain::storage::Store> store, ApiKeyIssuer issue)
        : store_(std::move(store)), issue_(std::move(issue)) {}

    // Validation kExpiryOutOfRange when now + `expires_in_days` cannot be written as a timestamp.
    // `not_after` (the expiry of the key that asks) caps the expiry: a later or missing one
    // becomes `not_after`.
    domain::AsyncResult<CreatedApiKey> create(std::string user_id, std::string name, std::vector<std::string> scopes,
                                              std::optional<std::int64_t> expires_in_days,
                                              std::optional<shared::UtcTime> not_after = std::nullopt);
    // Only the owner's key: another owner's key is NotFound like a missing one.
    domain::AsyncResult<void> revoke(std::string id, std::string user_id);

    static constexpr std::string_view kExpiryOutOfRange = "expires_in_days is out of range";

private:
    std::shared_ptr<const domain::storage::Store> store_;
    ApiKeyIssuer issue_;
};

}  // namespace velkora::app
