/*
 * Creates the transactions table and two lookup indexes, and removes them by dropping the table. A
 * row can be stored when charging starts and completed later, because the columns about the stop
 * accept null. Later steps add billing, metering and order columns to the same table.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000003 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // Both indexes are plain ones, so many transactions may share a status or a charge point. The
    // connector_id is an ordinary number without a foreign key to connectors; only the charge
    // point is referenced, and deleting it cascades to its transactions.
    return m.execute({
        CreateTable("transactions")
            .if_not_exists()
            .column(Column::integer("id").not_null().auto_increment().primary_key())
            .column(Column::string("charge_point_id").not_null())
            .column(Column::integer("connector_id").not_null())
            .column(Column::string("id_tag").not_null())
            .column(Column::integer("meter_start").not_null())
            .column(Column::integer("meter_stop"))
            .column(Column::timestamp_tz("started_at").not_null())
            .column(Column::timestamp_tz("stopped_at"))
            .column(Column::string("stop_reason"))
            .column(Column::integer("energy_consumed"))
            .column(Column::string("status").not_null().default_text("Active"))
            .foreign_key(ForeignKey("fk_transactions_charge_point")
                             .column("charge_point_id")
                             .references("charge_points", "id")
                             .on_delete(ForeignKeyAction::cascade)),
        CreateIndex("idx_transactions_status").on("transactions", {"status"}),
        CreateIndex("idx_transactions_charge_point").on("transactions", {"charge_point_id"}),
    });
}

DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("transactions")); }

}  // namespace step_000003

// The name passed here is spelled by hand and has to stay in step with the function's own.
Migration m20240101_000003_create_transactions() { return {"m20240101_000003_create_transactions", step_000003::up, step_000003::down}; }

}  // namespace velkora::infra::db::migrations
