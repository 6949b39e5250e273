/*
 * Creates the users table, keyed by a text id, and drops it on the way down. API keys and id tags
 * of the next two steps refer to that id, so this step has to come before them.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000004 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // A username and an email can each occur once. An insert that omits role or is_active yields
    // an active viewer, and last_login_at can stay null until a login is recorded.
    return m.execute({
        CreateTable("users")
            .if_not_exists()
            .column(Column::string("id").not_null().primary_key())
            .column(Column::string("username", 100).not_null().unique())
            .column(Column::string("email", 255).not_null().unique())
            .column(Column::string("password_hash", 255).not_null())
            .column(Column::string("role", 20).not_null().default_text("viewer"))
            .column(Column::boolean("is_active").not_null().default_bool(true))
            .column(Column::timestamp_tz("created_at").not_null())
            .column(Column::timestamp_tz("updated_at").not_null())
            .column(Column::timestamp_tz("last_login_at").null()),
        CreateIndex("idx_users_username").on("users", {"username"}),
        CreateIndex("idx_users_email").on("users", {"email"}),
    });
}

DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("users")); }

}  // namespace step_000004

Migration m20240101_000004_create_users() { return {"m20240101_000004_create_users", step_000004::up, step_000004::down}; }

}  // namespace velkora::infra::db::migrations
