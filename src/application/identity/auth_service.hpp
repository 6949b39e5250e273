#pragma once
// Login, self-registration, one's own account and one's own password. Password hashing runs on
// the blocking pool, never on a runtime thread.
#include "application/identity/password_hashing.hpp"
#include "domain/storage/store.hpp"
#include "domain/user/user.hpp"

#include <memory>

namespace velkora::shared {
class BlockingPool;
}

namespace velkora::app {

class AuthService {
public:
    AuthService(std::shared_ptr<const domain::storage::Store> store, PasswordHashing hashing,
                std::shared_ptr<shared::BlockingPool> blocking);

    // The account, its last login stamped (a lost stamp is logged and does not stop the login).
    // Unauthorized kInvalidCredentials for an unknown name or a wrong password, kDisabled for an
    // inactive account. An unknown name costs one hash check like a known one, so the time of
    // the answer does not tell which names exist.
    domain::AsyncResult<domain::User> login(std::string username, std::string password);
    // A new active viewer. Validation with the registration rule broken; Conflict
    // storage::users::kTakenText; Validation "Failed to hash password: ..." (nothing written).
    domain::AsyncResult<domain::User> register_account(std::string username, std::string email, std::string password);
    // NotFound User/id for an account that is gone.
    domain::AsyncResult<domain::User> account(std::string user_id);
    // Validation kNewPasswordRule; NotFound User/id; Unauthorized kInvalidCurrentPassword.
    domain::AsyncResult<void> change_password(std::string user_id, std::string current_password,
                                              std::string new_password);

    static constexpr std::string_view kInvalidCredentials = "Invalid credentials";
    static constexpr std::string_view kDisabled = "Account is disabled";
    static constexpr std::string_view kInvalidCurrentPassword = "Invalid current password";
    static constexpr std::string_view kNewPasswordRule = "New password must be at least 8 characters";

private:
    boost::asio::awaitable<bool> matches(std::string password, std::string stored);
    // A hash check against a made-up account, so that an unknown name costs what a known one does.
    boost::asio::awaitable<void> check_decoy(std::string password);
    domain::AsyncResult<std::string> hash(std::string password);

    std::shared_ptr<const domain::storage::Store> store_;
    PasswordHashing hashing_;
    std::shared_ptr<shared::BlockingPool> blocking_;
};

}  // namespace velkora::app
