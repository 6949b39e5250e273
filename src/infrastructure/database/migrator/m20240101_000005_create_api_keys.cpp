/*
 * Creates the api_keys table with its indexes, and drops it on the way down. A row holds a hash
 * and a prefix rather than a column for the full key, and may name an owner in the users table of
 * the step before.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000005 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // The user_id must stay nullable, because deleting a user sets it to null and keeps the key's
    // row; with not_null that delete would fail. The scopes default is an empty JSON array in text
    // form, so a row without scopes still holds parseable JSON.
    return m.execute({
        CreateTable("api_keys")
            .if_not_exists()
            .column(Column::string("id").not_null().primary_key())
            .column(Column::string("name", 255).not_null())
            .column(Column::string("key_hash", 255).not_null().unique())
            .column(Column::string("prefix", 50).not_null())
            .column(Column::string("user_id").null())
            .column(Column::text("scopes").not_null().default_text("[]"))
            .column(Column::boolean("is_active").not_null().default_bool(true))
            .column(Column::timestamp_tz("created_at").not_null())
            .column(Column::timestamp_tz("expires_at").null())
            .column(Column::timestamp_tz("last_used_at").null())
            .foreign_key(ForeignKey("fk_api_keys_user_id")
                             .column("user_id")
                             .references("users", "id")
                             .on_delete(ForeignKeyAction::set_null)),
        CreateIndex("idx_api_keys_key_hash").on("api_keys", {"key_hash"}),
        CreateIndex("idx_api_keys_user_id").on("api_keys", {"user_id"}),
    });
}

DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("api_keys")); }

}  // namespace step_000005

Migration m20240101_000005_create_api_keys() { return {"m20240101_000005_create_api_keys", step_000005::up, step_000005::down}; }

}  // namespace velkora::infra::db::migrations
