#pragma once
// An API key as stored: never the key itself, only its SHA-256 and a display prefix.
#include "domain/repositories/async_result.hpp"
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
    std::optional<std::string> user_id;
    std::vector<std::string> scopes;
    bool is_active = true;  // false once revoked
    shared::UtcTime created_at{};
    std::optional<shared::UtcTime> expires_at;  // authenticates while now <= expires_at
    std::optional<shared::UtcTime> last_used_at;
};

class ApiKeyRepository {
public:
    virtual ~ApiKeyRepository() = default;

    // The owner's keys, revoked ones included.
    virtual AsyncResult<std::vector<ApiKey>> list_by_user(std::string user_id) = 0;
    virtual AsyncResult<void> insert(ApiKey key) = 0;
    // Deactivates the key only when it belongs to `user_id`; false when there is no such key.
    virtual AsyncResult<bool> deactivate(std::string id, std::string user_id) = 0;
};

}  // namespace velkora::domain
