/*
 * Defines the first schema step as a pair of functions and a factory that bundles them with the
 * step's name into a Migration. Running up creates the charge_points table and running down drops
 * it. The text id is the primary key that connectors, transactions and other tables of later steps
 * refer to.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000001 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // An insert must supply id, vendor, model and registered_at, while status falls back to
    // Unknown. The remaining columns may stay null.
    return m.execute(CreateTable("charge_points")
                         .if_not_exists()
                         .column(Column::string("id").not_null().primary_key())
                         .column(Column::string("vendor").not_null())
                         .column(Column::string("model").not_null())
                         .column(Column::string("serial_number"))
                         .column(Column::string("firmware_version"))
                         .column(Column::string("iccid"))
                         .column(Column::string("imsi"))
                         .column(Column::string("status").not_null().default_text("Unknown"))
                         .column(Column::timestamp_tz("last_heartbeat"))
                         .column(Column::timestamp_tz("registered_at").not_null())
                         .column(Column::timestamp_tz("updated_at")));
}

// Later tables refer to this one, so their steps have to be undone first.
DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("charge_points")); }

}  // namespace step_000001

Migration m20240101_000001_create_charge_points() { return {"m20240101_000001_create_charge_points", step_000001::up, step_000001::down}; }

}  // namespace velkora::infra::db::migrations
