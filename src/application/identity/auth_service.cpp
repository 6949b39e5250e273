/*
 * Handles login, registration, account lookup and password changes against the user store.
 * Password hashing and checking are slow by design, so they run as jobs on the blocking pool while
 * the coroutine waits. The cheaper checks come before the hashing, and failures travel back as
 * DomainError results instead of exceptions. The jobs capture the service by pointer, so it must
 * outlive the calls made on it.
 */
#include "application/identity/auth_service.hpp"

#include "application/identity/user_service.hpp"
#include "domain/storage/users.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <fmt/format.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace velkora::app {

using domain::AsyncResult;
using domain::User;
using shared::DomainError;

namespace {

const log::Logger kLog("identity");

// One generator per thread, because a boost random_generator must not be used by several threads
// at once without a lock.
std::string new_id() {
    thread_local boost::uuids::random_generator generate;
    return boost::uuids::to_string(generate());
}

namespace users = domain::storage::users;

DomainError unknown_user(std::string id) { return DomainError::not_found("User", "id", std::move(id)); }

}  // namespace

AuthService::AuthService(std::shared_ptr<const domain::storage::Store> store, PasswordHashing hashing,
                         std::shared_ptr<shared::BlockingPool> blocking)
    : store_(std::move(store)), hashing_(std::move(hashing)), blocking_(std::move(blocking)) {}

boost::asio::awaitable<bool> AuthService::matches(std::string password, std::string stored) {
    // The job owns both strings, so it does not depend on the caller's copies while it runs on
    // another thread.
    auto check = [this, password = std::move(password), stored = std::move(stored)] {
        return hashing_.matches(password, stored);
    };
    co_return co_await shared::run_blocking(*blocking_, std::move(check));
}

AsyncResult<std::string> AuthService::hash(std::string password) {
    auto job = [this, password = std::move(password)] { return hashing_.hash(password); };
    auto hashed = co_await shared::run_blocking(*blocking_, std::move(job));
    // A failure inside the hasher reaches the caller as a validation error with the hasher's text
    // attached.
    if (!hashed) co_return shared::fail(DomainError::validation(fmt::format("Failed to hash password: {}", hashed.error())));
    co_return std::move(*hashed);
}

// Does the work of a password check for a name that does not exist, so that the reply does not
// come back noticeably sooner than for a wrong password. The decoy is a function-local static:
// concurrent first calls wait for one initialization, and all service instances share the result.
boost::asio::awaitable<void> AuthService::check_decoy(std::string password) {
    auto check = [this, password = std::move(password)] {
        // Made once, off the runtime threads, on the first unknown name.
        static const std::string decoy = hashing_.hash(new_id()).value_or(std::string());
        return hashing_.matches(password, decoy);
    };
    const bool matched = co_await shared::run_blocking(*blocking_, std::move(check));
    static_cast<void>(matched);  // only the time it took matters
}

AsyncResult<User> AuthService::login(std::string username, std::string password) {
    auto found = co_await store_->run<users::Find>(users::By::login, std::move(username));
    if (!found) co_return shared::fail(std::move(found.error()));
    if (!*found) {
        co_await check_decoy(std::move(password));
        // The same text as for a wrong password below, so the reply does not tell which of the two
        // was wrong.
        co_return shared::fail(DomainError::unauthorized(std::string(kInvalidCredentials)));
    }
    User user = std::move(**found);
    if (!user.is_active) co_return shared::fail(DomainError::unauthorized(std::string(kDisabled)));
    const bool matched = co_await matches(std::move(password), user.password_hash);
    if (!matched) co_return shared::fail(DomainError::unauthorized(std::string(kInvalidCredentials)));

    const auto now = shared::utc_now();
    auto stamped = co_await store_->run<users::StampLastLogin>(user.id, now);
    // Failing to record the time is only logged; the login still succeeds. The returned user keeps
    // the last_login_at read from the store, not `now`.
    if (!stamped)
        kLog.with(log::Level::warn, "Failed to record the last login",
                  {{"user_id", user.id}, {"error", stamped.error().display()}});
    co_return user;
}

AsyncResult<User> AuthService::register_account(std::string username, std::string email, std::string password) {
    // Runs before the store is asked, so input that breaks a rule costs neither a query nor a
    // hash.
    if (auto broken = registration_rule_broken(username, email, password))
        co_return shared::fail(DomainError::validation(std::move(*broken)));
    // Told before the costly hash; a registration racing this one is refused by the insert.
    auto taken = co_await store_->run<users::NameOrEmailTaken>(username, email);
    if (!taken) co_return shared::fail(std::move(taken.error()));
    if (*taken) co_return shared::fail(DomainError::conflict(std::string(users::kTakenText)));

    auto hashed = co_await hash(std::move(password));
    if (!hashed) co_return shared::fail(std::move(hashed.error()));
    const auto now = shared::utc_now();
    // Self-registered accounts start as active Viewers; the caller has no say in the role. One
    // reading of the clock fills both timestamps, so they are equal on a new account.
    User user{.id = new_id(),
              .username = std::move(username),
              .email = std::move(email),
              .password_hash = std::move(*hashed),
              .role = domain::UserRole::Viewer,
              .is_active = true,
              .created_at = now,
              .updated_at = now,
              .last_login_at = std::nullopt};
    auto stored = co_await store_->run<users::Insert>(user);
    if (!stored) co_return shared::fail(std::move(stored.error()));
    co_return user;
}

AsyncResult<User> AuthService::account(std::string user_id) {
    // The id is passed without a move because the not-found error below still needs it.
    auto found = co_await store_->run<users::Find>(users::By::id, user_id);
    if (!found) co_return shared::fail(std::move(found.error()));
    if (!*found) co_return shared::fail(unknown_user(std::move(user_id)));
    co_return std::move(**found);
}

AsyncResult<void> AuthService::change_password(std::string user_id, std::string current_password,
                                               std::string new_password) {
    // Comes first, so a new password that is too short is refused before any store access: a count
    // of 7 fails and 8 goes on.
    if (code_point_count(new_password) < 8)
        co_return shared::fail(DomainError::validation(std::string(kNewPasswordRule)));
    auto user = co_await account(user_id);
    if (!user) co_return shared::fail(std::move(user.error()));
    // The current password is proved before the new one is hashed, so a wrong one costs a single
    // pool job and changes nothing.
    const bool matched = co_await matches(std::move(current_password), user->password_hash);
    if (!matched) co_return shared::fail(DomainError::unauthorized(std::string(kInvalidCurrentPassword)));
    auto hashed = co_await hash(std::move(new_password));
    if (!hashed) co_return shared::fail(std::move(hashed.error()));
    auto replaced = co_await store_->run<users::ReplacePasswordHash>(user_id, std::move(*hashed), shared::utc_now());
    if (!replaced) co_return shared::fail(std::move(replaced.error()));
    // The account was there when it was read above, so a false result here means the update no
    // longer found it, for example because it was deleted while the hashes were computed.
    if (!*replaced) co_return shared::fail(unknown_user(std::move(user_id)));
    co_return shared::Result<void>{};
}

}  // namespace velkora::app
