/*
 * Creates and revokes API keys on top of the store and an injected issuer function. Creation
 * settles the expiry first, then has the key issued, stores its record and hands the key text back
 * only after the insert succeeded. Revoking deactivates the record for the given id and owner.
 */
#include "application/identity/api_key_service.hpp"

#include "domain/storage/api_keys.hpp"

#include <chrono>

namespace velkora::app {

using domain::AsyncResult;
using shared::DomainError;

namespace {

namespace api_keys = domain::storage::api_keys;

constexpr std::chrono::seconds kDay{86400};

// created + days, or nothing when the instant cannot be written as a timestamp.
std::optional<shared::UtcTime> expiry_after(shared::UtcTime created, std::int64_t days) {
    // Comparing whole days before multiplying keeps days * kDay from overflowing on huge input. If
    // 10.5 days were left until the latest instant, ahead would be 10: 10 days pass and 11 give
    // nullopt. Negative day counts are checked against the earliest instant.
    const auto ahead = std::chrono::floor<std::chrono::seconds>(shared::kLatestUtc - created) / kDay;
    const auto behind = std::chrono::ceil<std::chrono::seconds>(created - shared::kEarliestUtc) / kDay;
    if (days > ahead || days < -behind) return std::nullopt;
    return created + days * kDay;
}

}  // namespace

AsyncResult<CreatedApiKey> ApiKeyService::create(std::string user_id, std::string name,
                                                 std::vector<std::string> scopes,
                                                 std::optional<std::int64_t> expires_in_days,
                                                 std::optional<shared::UtcTime> not_after) {
    const auto created_at = shared::utc_now();
    std::optional<shared::UtcTime> expires_at;
    if (expires_in_days) {
        expires_at = expiry_after(created_at, *expires_in_days);
        if (!expires_at) co_return shared::fail(DomainError::validation(std::string(kExpiryOutOfRange)));
    }
    // A key never outlives the key that made it.
    if (not_after && (!expires_at || *expires_at > *not_after)) expires_at = not_after;
    // Must come before the record below, which moves name, user_id and scopes away.
    auto issued = issue_(name, user_id, scopes);
    domain::ApiKey key{.id = std::move(issued.id),
                       .name = std::move(name),
                       .key_hash = std::move(issued.key_hash),
                       .prefix = std::move(issued.prefix),
                       .user_id = std::move(user_id),
                       .scopes = std::move(scopes),
                       .is_active = true,
                       .created_at = created_at,
                       .expires_at = expires_at,
                       .last_used_at = std::nullopt};
    auto stored = co_await store_->run<api_keys::Insert>(key);
    if (!stored) co_return shared::fail(std::move(stored.error()));
    co_return CreatedApiKey{std::move(issued.key), std::move(key)};
}

AsyncResult<void> ApiKeyService::revoke(std::string id, std::string user_id) {
    auto revoked = co_await store_->run<api_keys::Deactivate>(id, std::move(user_id));
    if (!revoked) co_return shared::fail(std::move(revoked.error()));
    // A false result means that nothing matched id and owner. The id was passed to the store
    // without a move because this error still needs it.
    if (!*revoked) co_return shared::fail(DomainError::not_found("ApiKey", "id", std::move(id)));
    co_return shared::Result<void>{};
}

}  // namespace velkora::app
