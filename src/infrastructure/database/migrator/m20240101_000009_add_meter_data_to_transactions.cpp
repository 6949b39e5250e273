/*
 * Adds the latest meter reading and a charging limit to the transactions table, and drops the same
 * six columns on the way down. The values live on the transaction's row itself, so there is room
 * for the latest ones but no history.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000009 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // Every column is nullable, so rows from before this step simply hold null. Power and limit
    // are floating point, while the meter value and current_soc are whole numbers.
    return m.execute({
        AlterTable::add_column("transactions", Column::integer("last_meter_value").null()),
        AlterTable::add_column("transactions", Column::double_("current_power_w").null()),
        AlterTable::add_column("transactions", Column::integer("current_soc").null()),
        AlterTable::add_column("transactions", Column::timestamp("last_meter_update").null()),
        AlterTable::add_column("transactions", Column::string("limit_type", 20).null()),
        AlterTable::add_column("transactions", Column::double_("limit_value").null()),
    });
}

DbResult<void> down(SchemaManager& m) {
    // No index covers these columns; SQLite refuses to drop a column that is still indexed.
    return m.execute({
        AlterTable::drop_column("transactions", "last_meter_value"),
        AlterTable::drop_column("transactions", "current_power_w"),
        AlterTable::drop_column("transactions", "current_soc"),
        AlterTable::drop_column("transactions", "last_meter_update"),
        AlterTable::drop_column("transactions", "limit_type"),
        AlterTable::drop_column("transactions", "limit_value"),
    });
}

}  // namespace step_000009

Migration m20240101_000009_add_meter_data_to_transactions() { return {"m20240101_000009_add_meter_data_to_transactions", step_000009::up, step_000009::down}; }

}  // namespace velkora::infra::db::migrations
