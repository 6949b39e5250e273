/*
 * Declares the SQLite implementations of two domain repository interfaces, one for users and one
 * for API keys. Each object holds nothing but a connection handle, so calls share no other state
 * through it.
 */
#pragma once
// Accounts and API keys on the `users` and `api_keys` tables, for login, registration, one's own
// account and one's own keys.
#include "domain/api_key/api_key.hpp"
#include "domain/repositories/account_repository.hpp"
#include "infrastructure/database/connection.hpp"

namespace velkora::infra::db {

class DbAccountRepository final : public domain::AccountRepository {
public:
    explicit DbAccountRepository(DbConnection db) : db_(std::move(db)) {}

    // Arguments are taken by value throughout: these are coroutines, and a reference to a caller's
    // temporary could dangle once the call suspends.
    domain::AsyncResult<std::optional<domain::User>> find_by_login(std::string name) override;
    domain::AsyncResult<std::optional<domain::User>> find_by_id(std::string id) override;
    domain::AsyncResult<bool> name_or_email_taken(std::string username, std::string email) override;
    domain::AsyncResult<void> insert(domain::User user) override;
    domain::AsyncResult<void> stamp_last_login(std::string id, shared::UtcTime when) override;
    domain::AsyncResult<bool> replace_password_hash(std::string id, std::string password_hash,
                                                    shared::UtcTime when) override;

private:
    DbConnection db_;
};

class DbApiKeyRepository final : public domain::ApiKeyRepository {
public:
    explicit DbApiKeyRepository(DbConnection db) : db_(std::move(db)) {}

    // Keys come back as domain objects; the row form stays inside the implementation.
    domain::AsyncResult<std::vector<domain::ApiKey>> list_by_user(std::string user_id) override;
    domain::AsyncResult<void> insert(domain::ApiKey key) override;
    domain::AsyncResult<bool> deactivate(std::string id, std::string user_id) override;

private:
    DbConnection db_;
};

}  // namespace velkora::infra::db
