/*
 * Inserts an active users row for a test's caller, unless one with that id exists; then the stored
 * username and role stay as they are, even if the arguments differ.
 */
#include "support/token_accounts.hpp"

#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/entities/user_row.hpp"
#include "shared/time/rfc3339.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace velkora::test {

void store_token_account(SQLite::Database& db, const std::string& id, const std::string& username,
                         std::string_view role) {
    SQLite::Statement existing(db, "SELECT 1 FROM users WHERE id = ?");
    existing.bind(1, id);
    // executeStep() is true when the query yields a row, so a repeated call never reaches the
    // insert.
    if (existing.executeStep()) return;
    const auto now = shared::utc_now();
    infra::db::UserRow row;
    row.id = id;
    row.username = username;
    row.email = username + "@accounts.test";
    row.password_hash = "$2b$04$notahashnotahashnotahashnotahashnotahashnotahashnota";
    // A role text that does not parse becomes Viewer instead of an error.
    row.role = domain::parse_user_role(role).value_or(domain::UserRole::Viewer);
    row.is_active = true;
    row.created_at = now;
    row.updated_at = now;
    infra::db::insert_row<infra::db::kUserTable>(db, infra::db::insert_sql<infra::db::kUserTable>("users"), row);
}

}  // namespace velkora::test
