/*
 * Adds a price, running totals and shift counters to the connectors table. Applying the step sends
 * all the columns as one list, while undoing it walks an array of column names and drops them one
 * by one.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000015 {

using namespace schema;

// Holds the same nine names that up adds. A column added there has to be listed here too, or down
// would leave it behind.
constexpr std::string_view kAdded[] = {
    "price_per_kwh",   "currency",     "total_energy_wh",         "total_amount",    "total_transaction_count",
    "shift_energy_wh", "shift_amount", "shift_transaction_count", "last_shift_reset",
};

DbResult<void> up(SchemaManager& m) {
    // SQLite accepts a new not-null column only with a non-null default, so existing connectors
    // start with 0 and UZS. The last_shift_reset has no such rule and reads null at first.
    return m.execute({
        AlterTable::add_column("connectors", Column::big_integer("price_per_kwh").not_null().default_int(0)),
        AlterTable::add_column("connectors", Column::string("currency").not_null().default_text("UZS")),
        AlterTable::add_column("connectors", Column::big_integer("total_energy_wh").not_null().default_int(0)),
        AlterTable::add_column("connectors", Column::big_integer("total_amount").not_null().default_int(0)),
        AlterTable::add_column("connectors", Column::integer("total_transaction_count").not_null().default_int(0)),
        AlterTable::add_column("connectors", Column::big_integer("shift_energy_wh").not_null().default_int(0)),
        AlterTable::add_column("connectors", Column::big_integer("shift_amount").not_null().default_int(0)),
        AlterTable::add_column("connectors", Column::integer("shift_transaction_count").not_null().default_int(0)),
        AlterTable::add_column("connectors", Column::timestamp_tz("last_shift_reset")),
    });
}

DbResult<void> down(SchemaManager& m) {
    // The first failed drop ends the loop and its error goes to the caller, so the names after it
    // are not tried.
    for (auto column : kAdded)
        if (auto r = m.execute(AlterTable::drop_column("connectors", std::string(column))); !r) return r;
    return {};
}

}  // namespace step_000015

Migration m20240101_000015_add_pricing_to_connectors() { return {"m20240101_000015_add_pricing_to_connectors", step_000015::up, step_000015::down}; }

}  // namespace velkora::infra::db::migrations
