#include "server/db_auth_store.hpp"

#include "domain/storage/api_keys.hpp"
#include "domain/storage/users.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "server/storage_failure_text.hpp"
#include "shared/logging/log.hpp"

#include <algorithm>

namespace velkora::server {

namespace asio = boost::asio;
namespace api_keys = domain::storage::api_keys;
namespace users = domain::storage::users;

namespace {

const log::Logger kLog("server");

// Stored times run to 9999, the clock's to 2262: a plain cast would wrap a far expiry into the
// past (or a far past into the future), so the instant is clamped to the clock's range first.
std::chrono::system_clock::time_point clock_time(shared::UtcTime t) {
    using Clock = std::chrono::system_clock;
    const auto earliest = std::chrono::time_point_cast<shared::UtcTime::duration>(Clock::time_point::min());
    const auto latest = std::chrono::time_point_cast<shared::UtcTime::duration>(Clock::time_point::max());
    return std::chrono::time_point_cast<Clock::duration>(std::clamp(t, earliest, latest));
}

http::ApiKeyRecord to_record(domain::ApiKey key) {
    http::ApiKeyRecord record;
    record.id = std::move(key.id);
    record.name = std::move(key.name);
    record.user_id = std::move(key.user_id);
    // The middleware reads the scopes from their stored form.
    record.scopes = infra::db::to_db_text_list(key.scopes);
    record.is_active = key.is_active;
    if (key.expires_at) record.expires_at = clock_time(*key.expires_at);
    return record;
}

}  // namespace

asio::awaitable<std::expected<std::optional<http::ApiKeyRecord>, std::string>> DbAuthStore::find_api_key_by_hash(
    std::string key_hash) {
    // A lookup goes to a read connection: the writer's queue is for writes.
    auto found = co_await store_->run<api_keys::FindActiveByHash>(std::move(key_hash));
    if (!found) co_return std::unexpected(std::string(storage_failure_text(found.error())));
    if (!*found) co_return std::optional<http::ApiKeyRecord>{};
    co_return std::optional(to_record(std::move(**found)));
}

asio::awaitable<std::expected<std::optional<http::UserRecord>, std::string>> DbAuthStore::find_user_by_id(
    std::string user_id) {
    auto found = co_await store_->run<users::Find>(users::By::id, std::move(user_id));
    if (!found) co_return std::unexpected(std::string(storage_failure_text(found.error())));
    if (!*found) co_return std::optional<http::UserRecord>{};
    const auto& user = **found;
    http::UserRecord record{user.id, user.username, std::string(domain::to_string(user.role)), user.is_active};
    if (user.credentials_changed_at) record.credentials_changed_at = clock_time(*user.credentials_changed_at);
    record.credentials_generation = user.credentials_generation;
    co_return std::optional(std::move(record));
}

asio::awaitable<void> DbAuthStore::touch_api_key(std::string key_id, std::chrono::system_clock::time_point when) {
    const auto stamp = std::chrono::time_point_cast<shared::UtcTime::duration>(when);
    auto done = co_await store_->run<api_keys::TouchLastUsed>(std::move(key_id), stamp);
    if (!done) kLog.warn("Failed to update API key last use: {}", storage_failure_text(done.error()));
}

}  // namespace velkora::server
