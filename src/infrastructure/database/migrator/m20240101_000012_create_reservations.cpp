/*
 * Creates the reservations table with three lookup indexes, and drops it on the way down. A
 * reservation belongs to a charge point and goes when that charge point is deleted. Its expiry
 * date is required and indexed, so expired rows can be found without reading the whole table.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000012 {

using namespace schema;

// The id is assigned by the application, so the key has no AUTOINCREMENT.
DbResult<void> up(SchemaManager& m) {
    // The id_tag and parent_id_tag are plain text without foreign keys, so a reservation may name
    // a tag that id_tags does not hold, and it outlives the deletion of one that it does. An
    // insert without a connector_id stores 0, and one without a status stores Accepted.
    return m.execute({
        CreateTable("reservations")
            .if_not_exists()
            .column(Column::integer("id").not_null().primary_key())
            .column(Column::string("charge_point_id").not_null())
            .column(Column::integer("connector_id").not_null().default_int(0))
            .column(Column::string("id_tag").not_null())
            .column(Column::string("parent_id_tag"))
            .column(Column::timestamp_tz("expiry_date").not_null())
            .column(Column::string("status").not_null().default_text("Accepted"))
            .column(Column::timestamp_tz("created_at").not_null())
            .foreign_key(ForeignKey("fk_reservations_charge_point")
                             .column("charge_point_id")
                             .references("charge_points", "id")
                             .on_delete(ForeignKeyAction::cascade)),
        CreateIndex("idx_reservations_charge_point").on("reservations", {"charge_point_id"}),
        CreateIndex("idx_reservations_status").on("reservations", {"status"}),
        CreateIndex("idx_reservations_expiry").on("reservations", {"expiry_date"}),
    });
}

DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("reservations")); }

}  // namespace step_000012

Migration m20240101_000012_create_reservations() { return {"m20240101_000012_create_reservations", step_000012::up, step_000012::down}; }

}  // namespace velkora::infra::db::migrations
