#pragma once
// Account management for administrators: registration rules, changes and deletion. Password
// hashing runs on the blocking pool, never on a runtime thread.
#include "application/identity/password_hashing.hpp"
#include "domain/storage/store.hpp"
#include "domain/user/user.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <string>

namespace velkora::shared {
class BlockingPool;
}

namespace velkora::app {

class UserService {
public:
    UserService(std::shared_ptr<const domain::storage::Store> store, PasswordHashing hashing,
                std::shared_ptr<shared::BlockingPool> blocking);
    ~UserService();

    // Checks, in order: username 3-50 characters, password at least 8, an "@" in the email,
    // username free, email free (Validation / Conflict); then stores the account (role given or
    // "viewer") and returns it as stored. Validation "Failed to hash password: ..." when hashing
    // fails (nothing written).
    domain::AsyncResult<domain::User> register_user(std::string username, std::string email, std::string password,
                                                    std::optional<domain::UserRole> role = std::nullopt);
    // None for an unknown id. Conflict kLastAdminText when it would demote or disable the last
    // active administrator.
    domain::AsyncResult<std::optional<domain::User>> update_user(std::string id, domain::UpdateUserDto dto);
    // NotFound User/id for an unknown id; Conflict kLastAdminText for the last active administrator.
    domain::AsyncResult<void> delete_user(std::string id);

    static constexpr std::string_view kLastAdminText = "Cannot remove the last active administrator";

    // Changes that can remove an administrator run one at a time, so two of them cannot both
    // see another active administrator and together remove the last one.
    struct AdminGate;

private:
    // Whether taking `id` out of the active administrators leaves none.
    domain::AsyncResult<bool> would_remove_last_admin(const std::string& id, const domain::UpdateUserDto* change);

    std::shared_ptr<const domain::storage::Store> store_;
    PasswordHashing hashing_;
    std::shared_ptr<shared::BlockingPool> blocking_;
    std::unique_ptr<AdminGate> admin_gate_;
};

// The registration rules shared with self-registration: the first rule broken, as its message.
// Lengths count Unicode code points; nothing is trimmed.
std::optional<std::string> registration_rule_broken(std::string_view username, std::string_view email,
                                                    std::string_view password);

// Unicode code points of UTF-8 text (continuation bytes are not counted).
std::size_t code_point_count(std::string_view text);

}  // namespace velkora::app
