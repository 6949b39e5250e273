#pragma once
// The accounts of the REST API and the dashboard: login, self-registration, one's own password,
// the administrators' account management and the first administrator the start makes.
#include "domain/storage/store.hpp"
#include "domain/user/user.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::domain::storage::users {

// The answer to an account whose username or email another account has.
inline constexpr std::string_view kTakenText = "Username or email already exists";

// What Find matches, exactly (case matters).
enum class By {
    id,
    username,
    email,
    login,  // the username or the email (either may be given): the first account that has it
};

// The account whose `by` equals `value`; none when there is no such account.
struct Find {
    using Result = std::optional<User>;
    static constexpr Access access = Access::read;
    By by = By::id;
    std::string value;
};

// Whether an account has this username or this email.
struct NameOrEmailTaken {
    using Result = bool;
    static constexpr Access access = Access::read;
    std::string username;
    std::string email;
};

// Every member as given (password_hash already hashed); Conflict kTakenText when the username or
// email is taken, also by a registration that won a race past an earlier check.
struct Insert {
    using Result = void;
    static constexpr Access access = Access::write;
    User user;
};

// The first administrator of the start, every member as given; no check of its own (the start
// has counted the accounts).
struct InsertFirstAdmin {
    using Result = void;
    static constexpr Access access = Access::write;
    User user;
};

// How many accounts exist (asked of the writer, like the insert that may follow).
struct Count {
    using Result = std::int64_t;
    static constexpr Access access = Access::write;
};

// The stored password hashes of the administrators whose username is `username` or whose email
// is `email`.
struct AdminPasswordHashes {
    using Result = std::vector<std::string>;
    static constexpr Access access = Access::read;
    std::string username;
    std::string email;
};

// last_login_at only (updated_at stays).
struct StampLastLogin {
    using Result = void;
    static constexpr Access access = Access::write;
    std::string id;
    UtcTime when{};
};

// password_hash, updated_at and credentials_changed_at, and raises credentials_generation (tokens
// issued before are void); false when the account is gone.
struct ReplacePasswordHash {
    using Result = bool;
    static constexpr Access access = Access::write;
    std::string id;
    std::string password_hash;
    UtcTime when{};
};

// Page 1 of 20 by default; page and size at least 1, size at most 100. The search text is matched
// literally (its % and _ are not wildcards) against username and email.
struct List {
    using Result = UserPage;
    static constexpr Access access = Access::read;
    GetUserDto query;
};

// The members `change` gives, and updated_at; disabling also voids the tokens issued so far. None
// for an unknown id; Conflict kTakenText for a taken username or email.
struct Update {
    using Result = std::optional<User>;
    static constexpr Access access = Access::write;
    std::string id;
    UpdateUserDto change;
};

// NotFound User/id when nothing was deleted.
struct Delete {
    using Result = void;
    static constexpr Access access = Access::write;
    std::string id;
};

}  // namespace velkora::domain::storage::users
