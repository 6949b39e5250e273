#pragma once
// The accounts as login, self-registration and one's own password change reach them.
#include "domain/repositories/async_result.hpp"
#include "domain/user/user.hpp"

#include <optional>
#include <string>

namespace velkora::domain {

class AccountRepository {
public:
    virtual ~AccountRepository() = default;

    // The first account whose username or email equals `name` (either may be given).
    virtual AsyncResult<std::optional<User>> find_by_login(std::string name) = 0;
    virtual AsyncResult<std::optional<User>> find_by_id(std::string id) = 0;
    // Whether an account has this username or this email.
    virtual AsyncResult<bool> name_or_email_taken(std::string username, std::string email) = 0;
    // Every member as given (password_hash already hashed); Conflict kTakenText when the
    // username or email is taken, also by a registration that won a race.
    virtual AsyncResult<void> insert(User user) = 0;
    // last_login_at only (updated_at stays).
    virtual AsyncResult<void> stamp_last_login(std::string id, UtcTime when) = 0;
    // password_hash and updated_at; false when the account is gone.
    virtual AsyncResult<bool> replace_password_hash(std::string id, std::string password_hash, UtcTime when) = 0;

    static constexpr std::string_view kTakenText = "Username or email already exists";
};

}  // namespace velkora::domain
