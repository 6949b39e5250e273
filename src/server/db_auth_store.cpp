#include "server/db_auth_store.hpp"

#include "infrastructure/database/entities/api_key_row.hpp"
#include "infrastructure/database/entities/user_row.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>

#include <algorithm>

namespace velkora::server {

namespace asio = boost::asio;
namespace db = infra::db;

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

http::ApiKeyRecord to_record(db::ApiKeyRow row) {
    http::ApiKeyRecord record;
    record.id = std::move(row.id);
    record.name = std::move(row.name);
    record.user_id = std::move(row.user_id);
    record.scopes = std::move(row.scopes);
    record.is_active = row.is_active;
    if (row.expires_at) record.expires_at = clock_time(*row.expires_at);
    return record;
}

}  // namespace

asio::awaitable<std::expected<std::optional<http::ApiKeyRecord>, std::string>> DbAuthStore::find_api_key_by_hash(
    std::string key_hash) {
    // Lookups go to a read connection: the writer's queue is for writes.
    auto found = co_await db_.read([&](SQLite::Database& c) { return db::find_active_api_key_by_hash(c, key_hash); });
    if (!found) co_return std::unexpected(found.error().message());
    if (!*found) co_return std::optional<http::ApiKeyRecord>{};
    co_return std::optional(to_record(std::move(**found)));
}

asio::awaitable<std::expected<std::optional<http::UserRecord>, std::string>> DbAuthStore::find_user_by_id(
    std::string user_id) {
    auto found = co_await db_.read([&](SQLite::Database& c) { return db::find_user_row_by_id(c, user_id); });
    if (!found) co_return std::unexpected(found.error().message());
    if (!*found) co_return std::optional<http::UserRecord>{};
    const auto& user = **found;
    http::UserRecord record{user.id, user.username, std::string(domain::to_string(user.role)), user.is_active};
    if (user.credentials_changed_at) record.credentials_changed_at = clock_time(*user.credentials_changed_at);
    record.credentials_generation = user.credentials_generation;
    co_return std::optional(std::move(record));
}

asio::awaitable<void> DbAuthStore::touch_api_key(std::string key_id, std::chrono::system_clock::time_point when) {
    const auto stamp = std::chrono::time_point_cast<shared::UtcTime::duration>(when);
    auto done = co_await db_.run([&](SQLite::Database& c) { db::touch_api_key_last_used(c, key_id, stamp); });
    if (!done) kLog.warn("Failed to update API key last use: {}", done.error().message());
}

}  // namespace velkora::server
