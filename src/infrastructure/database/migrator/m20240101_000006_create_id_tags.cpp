/*
 * Creates the id_tags table, keyed by the tag text itself, and drops it on the way down. A tag may
 * belong to a user and may name another tag of the same table as its parent, which gives a tree of
 * tags. Both links are optional.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000006 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // With foreign keys enforced, a parent tag has to be inserted before its children. Deleting
    // parent A leaves child B in place with a null parent_id_tag, and deleting a user likewise
    // only clears user_id. The indexes on both columns let SQLite find the affected rows without
    // scanning the table.
    return m.execute({
        CreateTable("id_tags")
            .if_not_exists()
            .column(Column::string("id_tag", 64).not_null().primary_key())
            .column(Column::string("parent_id_tag", 64).null())
            .column(Column::string("status", 20).not_null().default_text("Accepted"))
            .column(Column::string("user_id").null())
            .column(Column::string("name", 255).null())
            .column(Column::timestamp_tz("expiry_date").null())
            .column(Column::integer("max_active_transactions").null())
            .column(Column::boolean("is_active").not_null().default_bool(true))
            .column(Column::timestamp_tz("created_at").not_null())
            .column(Column::timestamp_tz("updated_at").not_null())
            .column(Column::timestamp_tz("last_used_at").null())
            .foreign_key(ForeignKey("fk_id_tags_user")
                             .column("user_id")
                             .references("users", "id")
                             .on_delete(ForeignKeyAction::set_null))
            .foreign_key(ForeignKey("fk_id_tags_parent")
                             .column("parent_id_tag")
                             .references("id_tags", "id_tag")
                             .on_delete(ForeignKeyAction::set_null)),
        CreateIndex("idx_id_tags_status").on("id_tags", {"status"}),
        CreateIndex("idx_id_tags_user_id").on("id_tags", {"user_id"}),
        CreateIndex("idx_id_tags_parent").on("id_tags", {"parent_id_tag"}),
    });
}

// The reference from the table to itself needs no separate step, since parents and children go
// together.
DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("id_tags")); }

}  // namespace step_000006

Migration m20240101_000006_create_id_tags() { return {"m20240101_000006_create_id_tags", step_000006::up, step_000006::down}; }

}  // namespace velkora::infra::db::migrations
