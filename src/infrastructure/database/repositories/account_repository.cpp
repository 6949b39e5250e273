/*
 * Runs the account and API key operations as jobs on the shared database handle: lookups go
 * through db_read, changes through db_call, and the SQL sits in free functions that take the open
 * connection. Users are passed to and from those functions as domain objects, while API keys are
 * converted to and from ApiKeyRow here. The job lambdas capture the coroutine's parameters by
 * reference; that holds because the parameters are taken by value and so live in the coroutine
 * frame, which waits for the job to end.
 */
#include "infrastructure/database/repositories/account_repository.hpp"

#include "infrastructure/database/entities/api_key_row.hpp"
#include "infrastructure/database/entities/user_row.hpp"
#include "infrastructure/database/repositories/db_call.hpp"

#include <SQLiteCpp/Database.h>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::User;
using shared::DomainError;

namespace {

// Takes the row by value so that its strings can be moved out; only the scopes need work, being
// stored as JSON text.
domain::ApiKey key_of(ApiKeyRow row) {
    return domain::ApiKey{.id = std::move(row.id),
                          .name = std::move(row.name),
                          .key_hash = std::move(row.key_hash),
                          .prefix = std::move(row.prefix),
                          .user_id = std::move(row.user_id),
                          .scopes = scopes_from_json(row.scopes),
                          .is_active = row.is_active,
                          .created_at = row.created_at,
                          .expires_at = row.expires_at,
                          .last_used_at = row.last_used_at};
}

// The inverse of key_of, copying because the key is only borrowed. A field added to the key
// belongs in both functions: a designated initializer that leaves one out still compiles and gives
// it its default value.
ApiKeyRow row_of(const domain::ApiKey& key) {
    return ApiKeyRow{.id = key.id,
                     .name = key.name,
                     .key_hash = key.key_hash,
                     .prefix = key.prefix,
                     .user_id = key.user_id,
                     .scopes = scopes_to_json(key.scopes),
                     .is_active = key.is_active,
                     .created_at = key.created_at,
                     .expires_at = key.expires_at,
                     .last_used_at = key.last_used_at};
}

}  // namespace

AsyncResult<std::optional<User>> DbAccountRepository::find_by_login(std::string name) {
    co_return co_await db_read(db_, [&](SQLite::Database& c) { return find_user_row_by_login(c, name); });
}

AsyncResult<std::optional<User>> DbAccountRepository::find_by_id(std::string id) {
    co_return co_await db_read(db_, [&](SQLite::Database& c) { return find_user_row_by_id(c, id); });
}

AsyncResult<bool> DbAccountRepository::name_or_email_taken(std::string username, std::string email) {
    co_return co_await db_read(db_, [&](SQLite::Database& c) { return user_name_or_email_taken(c, username, email); });
}

AsyncResult<void> DbAccountRepository::insert(User user) {
    // The check and the insert share one job. The return type is spelled out because the two
    // returns, a failure and an empty success, have no common type to deduce.
    auto inserted = co_await db_call(db_, [&](SQLite::Database& c) -> shared::Result<void> {
        if (user_name_or_email_taken(c, user.username, user.email))
            return shared::fail(DomainError::conflict(std::string(kTakenText)));
        insert_user_row(c, user);
        return {};
    });
    // A registration that won the race past the check is refused by the table's unique columns.
    if (!inserted && inserted.error().storage_fault() == DomainError::StorageFault::duplicate)
        co_return shared::fail(DomainError::conflict(std::string(kTakenText)));
    // Success, the conflict found by the check and storage faults other than a duplicate pass
    // through unchanged.
    co_return inserted;
}

AsyncResult<void> DbAccountRepository::stamp_last_login(std::string id, shared::UtcTime when) {
    co_return co_await db_call(db_, [&](SQLite::Database& c) { stamp_user_last_login(c, id, when); });
}

AsyncResult<bool> DbAccountRepository::replace_password_hash(std::string id, std::string password_hash,
                                                             shared::UtcTime when) {
    co_return co_await db_call(db_, [&](SQLite::Database& c) {
        return replace_user_password_hash(c, id, password_hash, when);
    });
}

AsyncResult<std::vector<domain::ApiKey>> DbApiKeyRepository::list_by_user(std::string user_id) {
    auto rows = co_await db_read(db_, [&](SQLite::Database& c) { return find_api_keys_by_user(c, user_id); });
    // The error is moved into a new result because the row list and the key list are different
    // result types.
    if (!rows) co_return shared::fail(std::move(rows.error()));
    std::vector<domain::ApiKey> keys;
    keys.reserve(rows->size());
    for (auto& row : *rows) keys.push_back(key_of(std::move(row)));
    co_return keys;
}

AsyncResult<void> DbApiKeyRepository::insert(domain::ApiKey key) {
    // Converted before the job starts; the row stays in the coroutine frame while the job reads it
    // by reference.
    const ApiKeyRow row = row_of(key);
    co_return co_await db_call(db_, [&](SQLite::Database& c) { insert_api_key_row(c, row); });
}

AsyncResult<bool> DbApiKeyRepository::deactivate(std::string id, std::string user_id) {
    // The user id goes along with the key id, and the bool answer is kept apart from a storage
    // error, which travels in the result.
    co_return co_await db_call(db_, [&](SQLite::Database& c) { return deactivate_api_key(c, id, user_id); });
}

}  // namespace velkora::infra::db
