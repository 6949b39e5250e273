#pragma once
// Accounts as the user service manages them.
#include "domain/repositories/async_result.hpp"
#include "domain/user/user.hpp"

#include <optional>
#include <string>

namespace velkora::domain {

class UserRepositoryInterface {
public:
    virtual ~UserRepositoryInterface() = default;

    // Page 1 of 20 by default; page and size at least 1, size at most 100. The search text is
    // matched literally (its % and _ are not wildcards) against username and email.
    virtual AsyncResult<UserPage> list_users(GetUserDto query) = 0;
    // Conflict "Username or email already exists" for a taken name or address;
    // Validation "Failed to hash password: ..." when hashing fails (nothing written).
    virtual AsyncResult<void> create_user(CreateUserDto dto) = 0;
    // NotFound User/id when nothing was deleted.
    virtual AsyncResult<void> delete_user(std::string id) = 0;
    // None for an unknown id; Conflict as create_user for a taken name or address.
    virtual AsyncResult<std::optional<User>> update_user(std::string id, UpdateUserDto dto) = 0;
    virtual AsyncResult<std::optional<User>> get_user_by_id(std::string id) = 0;
    virtual AsyncResult<std::optional<User>> get_user_by_email(std::string email) = 0;
    virtual AsyncResult<std::optional<User>> get_user_by_username(std::string username) = 0;
};

}  // namespace velkora::domain
