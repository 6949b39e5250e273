#include "server/default_admin.hpp"

#include "server/component_settings.hpp"

#include "config/app_config.hpp"

#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/random.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/user_row.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

namespace velkora::server {

namespace {
const log::Logger kLog("server");
}

boost::asio::awaitable<bool> create_default_admin(const infra::db::DbConnection& db, const AdminSettings& settings,
                                                  shared::BlockingPool& blocking) {
    auto counted = co_await db.run([](SQLite::Database& c) { return c.execAndGet("SELECT COUNT(*) FROM users").getInt64(); });
    // A failed count is taken for an empty table: the insert below then reports the real problem.
    if (counted && *counted > 0) co_return false;

    kLog.info("Creating default admin user...");
    const std::string& password = settings.password;
    auto hash_job = [&password] { return infra::crypto::hash_password(password); };
    auto hashed = co_await shared::run_blocking(blocking, hash_job);
    if (!hashed) {
        kLog.error("Failed to hash admin password: {}", hashed.error());
        co_return false;
    }

    const auto now = shared::utc_now();
    infra::db::UserRow admin;
    admin.id = infra::crypto::new_uuid_v4();
    admin.username = settings.username;
    admin.email = settings.email;
    admin.password_hash = std::move(*hashed);
    admin.role = domain::UserRole::Admin;
    admin.is_active = true;
    admin.created_at = now;
    admin.updated_at = now;
    auto inserted = co_await db.run([&](SQLite::Database& c) { infra::db::insert_user_row(c, admin); },
                                    infra::db::DbErrorKind::execution);
    if (!inserted) {
        kLog.error("Failed to create admin user: {}", inserted.error().message());
        co_return false;
    }
    // What a first sign-in needs; the password itself is never logged.
    kLog.info("Default admin created: {} (user name \"{}\"; its password is [admin].password of the configuration "
              "file, or OCPP_ADMIN_PASSWORD when set)",
              settings.email, settings.username);
    kLog.info("⚠️  Please change the admin password immediately!");
    co_return true;
}

boost::asio::awaitable<void> warn_builtin_admin_password(const infra::db::DbConnection& db,
                                                         const AdminSettings& settings, shared::BlockingPool& blocking,
                                                         bool created) {
    bool builtin = created && settings.password == config::kBuiltinAdminPassword;
    if (!created) {
        auto hashes = co_await db.read([&](SQLite::Database& c) {
            SQLite::Statement st(c, "SELECT password_hash FROM users WHERE role = 'admin' AND (username = ? OR email = ?)");
            st.bind(1, settings.username);
            st.bind(2, settings.email);
            std::vector<std::string> out;
            while (st.executeStep()) out.push_back(st.getColumn(0).getString());
            return out;
        });
        // An unreadable table warns of nothing: the start reports storage failures elsewhere.
        for (const auto& hash : hashes ? *hashes : std::vector<std::string>{}) {
            auto verify = [&hash] { return infra::crypto::verify_password(config::kBuiltinAdminPassword, hash); };
            auto matched = co_await shared::run_blocking(blocking, verify);
            if (matched && *matched) builtin = true;
            if (builtin) break;
        }
    }
    if (builtin)
        log::Logger("config").warn("Built-in administrator password in use: set [admin].password and change the "
                                   "administrator's password");
}

}  // namespace velkora::server
