/*
 * Creates the connectors table with its unique index, and drops it again on the way down. Each row
 * has a generated id of its own and belongs to a charge point from the first step, whose row must
 * exist before a connector can refer to it when foreign keys are enforced.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000002 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // The unique index allows one row per pair: CP1 can have connectors 1 and 2, but a second row
    // for CP1 and 1 is refused. Deleting a charge point cascades to its connectors.
    return m.execute({
        CreateTable("connectors")
            .if_not_exists()
            .column(Column::integer("id").not_null().auto_increment().primary_key())
            .column(Column::string("charge_point_id").not_null())
            .column(Column::integer("connector_id").not_null())
            .column(Column::string("status").not_null().default_text("Available"))
            .column(Column::string("error_code"))
            .column(Column::string("error_info"))
            .column(Column::string("vendor_id"))
            .column(Column::string("vendor_error_code"))
            .column(Column::timestamp_tz("updated_at").not_null())
            .foreign_key(ForeignKey("fk_connectors_charge_point")
                             .column("charge_point_id")
                             .references("charge_points", "id")
                             .on_delete(ForeignKeyAction::cascade)),
        CreateIndex("idx_connectors_cp_connector").on("connectors", {"charge_point_id", "connector_id"}).unique(),
    });
}

// SQLite drops a table's indexes along with it, so the index needs no statement here.
DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("connectors")); }

}  // namespace step_000002

Migration m20240101_000002_create_connectors() { return {"m20240101_000002_create_connectors", step_000002::up, step_000002::down}; }

}  // namespace velkora::infra::db::migrations
