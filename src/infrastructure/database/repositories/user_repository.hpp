#pragma once
#include "domain/repositories/user_repository.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/user_row.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace velkora::infra::db {

// The bcrypt hash of a password, or the hashing facility's error text
// (infra::crypto::hash_password in the server).
using PasswordHasher = std::function<std::expected<std::string, std::string>(std::string_view password)>;

// Not part of the repository provider: the user endpoints hold their own instance.
class UserRepository final : public domain::UserRepositoryInterface {
public:
    UserRepository(DbConnection db, PasswordHasher hash_password)
        : db_(std::move(db)), hash_password_(std::move(hash_password)) {}

    domain::AsyncResult<domain::UserPage> list_users(domain::GetUserDto query) override;
    domain::AsyncResult<void> create_user(domain::CreateUserDto dto) override;
    domain::AsyncResult<void> delete_user(std::string id) override;
    domain::AsyncResult<std::optional<domain::User>> update_user(std::string id, domain::UpdateUserDto dto) override;
    domain::AsyncResult<std::optional<domain::User>> get_user_by_id(std::string id) override;
    domain::AsyncResult<std::optional<domain::User>> get_user_by_email(std::string email) override;
    domain::AsyncResult<std::optional<domain::User>> get_user_by_username(std::string username) override;

private:
    domain::AsyncResult<std::optional<domain::User>> find_by(std::string_view column, std::string value);

    DbConnection db_;
    PasswordHasher hash_password_;
};

// The LIKE pattern that finds `text` anywhere, with its %, _ and the escape character itself
// escaped by '\' (use with ESCAPE '\').
std::string contains_pattern(std::string_view text);

}  // namespace velkora::infra::db
