/*
 * Adds a protocol version and two meter descriptions to the charge_points table, and drops them
 * again on the way down.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000010 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // The columns have neither a default nor a not-null rule, so charge points registered before
    // this step stay valid and read null until they are filled in.
    return m.execute({
        AlterTable::add_column("charge_points", Column::string("ocpp_version")),
        AlterTable::add_column("charge_points", Column::string("meter_type")),
        AlterTable::add_column("charge_points", Column::string("meter_serial_number")),
    });
}

DbResult<void> down(SchemaManager& m) {
    // The charge points themselves remain; only these three values are lost.
    return m.execute({
        AlterTable::drop_column("charge_points", "ocpp_version"),
        AlterTable::drop_column("charge_points", "meter_type"),
        AlterTable::drop_column("charge_points", "meter_serial_number"),
    });
}

}  // namespace step_000010

Migration m20240101_000010_add_ocpp_version_to_charge_points() { return {"m20240101_000010_add_ocpp_version_to_charge_points", step_000010::up, step_000010::down}; }

}  // namespace velkora::infra::db::migrations
