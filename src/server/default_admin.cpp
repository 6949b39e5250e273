/*
 * Creates an administrator account at server start when the user table counts as empty, and warns
 * when an administrator's stored password is the built-in one. The two coroutines are meant to run
 * in that order, because the result of the first is the `created` argument of the second. Both
 * query the store by awaiting it and hand the slow password hashing to the blocking pool. Problems
 * end in a log line or are passed over, so the caller gets no error to handle.
 */
#include "server/default_admin.hpp"

#include "server/component_settings.hpp"

#include "config/app_config.hpp"

#include "domain/storage/users.hpp"
#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/random.hpp"
#include "server/storage_failure_text.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <string>
#include <vector>

namespace velkora::server {

namespace {
namespace users = domain::storage::users;
const log::Logger kLog("server");
}  // namespace

boost::asio::awaitable<bool> create_default_admin(const domain::storage::Store& store, const AdminSettings& settings,
                                                  shared::BlockingPool& blocking) {
    auto counted = co_await store.run<users::Count>();
    // A failed count is taken for an empty table: the insert below then reports the real problem.
    if (counted && *counted > 0) co_return false;

    kLog.info("Creating default admin user...");
    const std::string& password = settings.password;
    // The job borrows the password from `settings`. That works because the coroutine waits for the
    // job before it goes on, so the caller must keep `settings` alive until the await ends.
    auto hash_job = [&password] { return infra::crypto::hash_password(password); };
    auto hashed = co_await shared::run_blocking(blocking, hash_job);
    if (!hashed) {
        kLog.error("Failed to hash admin password: {}", hashed.error());
        co_return false;
    }

    // One clock reading serves both timestamps, so a new account starts with equal `created_at`
    // and `updated_at`.
    const auto now = shared::utc_now();
    domain::User admin{.id = infra::crypto::new_uuid_v4(),
                       .username = settings.username,
                       .email = settings.email,
                       .password_hash = std::move(*hashed),
                       .role = domain::UserRole::Admin,
                       .is_active = true,
                       .created_at = now,
                       .updated_at = now};
    auto inserted = co_await store.run<users::InsertFirstAdmin>(std::move(admin));
    if (!inserted) {
        kLog.error("Failed to create admin user: {}", storage_failure_text(inserted.error()));
        co_return false;
    }
    // What a first sign-in needs; the password itself is never logged.
    kLog.info("Default admin created: {} (user name \"{}\"; its password is [admin].password of the configuration "
              "file, or OCPP_ADMIN_PASSWORD when set)",
              settings.email, settings.username);
    kLog.info("⚠️  Please change the admin password immediately!");
    co_return true;
}

boost::asio::awaitable<void> warn_builtin_admin_password(const domain::storage::Store& store,
                                                         const AdminSettings& settings, shared::BlockingPool& blocking,
                                                         bool created) {
    // When `created` is true this line alone decides. When it is false, `builtin` starts false and
    // only a matching stored hash can set it.
    bool builtin = created && settings.password == config::kBuiltinAdminPassword;
    if (!created) {
        auto hashes = co_await store.run<users::AdminPasswordHashes>(settings.username, settings.email);
        // An unreadable table warns of nothing: the start reports storage failures elsewhere.
        for (const auto& hash : hashes ? *hashes : std::vector<std::string>{}) {
            auto verify = [&hash] { return infra::crypto::verify_password(config::kBuiltinAdminPassword, hash); };
            auto matched = co_await shared::run_blocking(blocking, verify);
            // A hash that cannot be checked counts as no match and the loop goes on. The first
            // match ends it, which spares further bcrypt runs.
            if (matched && *matched) builtin = true;
            if (builtin) break;
        }
    }
    if (builtin)
        log::Logger("config").warn("Built-in administrator password in use: set [admin].password and change the "
                                   "administrator's password");
}

}  // namespace velkora::server
