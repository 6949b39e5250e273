#pragma once
// The API keys: their owners' list, creation and revocation, and the authentication's lookup.
// The plain key is never stored, only its SHA-256 (`key_hash`).
#include "domain/api_key/api_key.hpp"
#include "domain/storage/store.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velkora::domain::storage::api_keys {

// The owner's keys, revoked ones included, in the database's order.
struct ListByUser {
    using Result = std::vector<ApiKey>;
    static constexpr Access access = Access::read;
    std::string user_id;
};

// Every member as given.
struct Insert {
    using Result = void;
    static constexpr Access access = Access::write;
    ApiKey key;
};

// Deactivates the key only when it belongs to `user_id`; false when there is no such key.
struct Deactivate {
    using Result = bool;
    static constexpr Access access = Access::write;
    std::string id;
    std::string user_id;
};

// The first active key with this hash (its expiry is the caller's check).
struct FindActiveByHash {
    using Result = std::optional<ApiKey>;
    static constexpr Access access = Access::read;
    std::string key_hash;
};

// last_used_at only, after a successful authentication.
struct TouchLastUsed {
    using Result = void;
    static constexpr Access access = Access::write;
    std::string id;
    shared::UtcTime when{};
};

}  // namespace velkora::domain::storage::api_keys
