/*
 * Creates the tariffs table, makes its names unique and inserts one starting tariff, so a freshly
 * migrated database already has a default to charge by. The three statements depend on their
 * order: the index and the row both need the table. Undoing the step drops the table with the
 * starting row and whatever tariffs were added since.
 */
#include "infrastructure/database/migrator/migration.hpp"

#include "shared/time/rfc3339.hpp"

namespace velkora::infra::db::migrations {

namespace step_000007 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // Prices and fees are integers with a default of 0. The inserted row leaves out id, which the
    // table generates, and both validity dates, which stay null. It must supply created_at and
    // updated_at, as these are required and have no default. They are formatted as RFC 3339 text
    // from two separate clock reads while up runs, so they can differ slightly. Once the row
    // exists, the unique index refuses a second tariff named Standard.
    return m.execute({
        CreateTable("tariffs")
            .if_not_exists()
            .column(Column::integer("id").not_null().auto_increment().primary_key())
            .column(Column::string("name").not_null())
            .column(Column::string("description"))
            .column(Column::string("tariff_type").not_null().default_text("PerKwh"))
            .column(Column::integer("price_per_kwh").not_null().default_int(0))
            .column(Column::integer("price_per_minute").not_null().default_int(0))
            .column(Column::integer("session_fee").not_null().default_int(0))
            .column(Column::string("currency").not_null().default_text("UZS"))
            .column(Column::integer("min_fee").not_null().default_int(0))
            .column(Column::integer("max_fee").not_null().default_int(0))
            .column(Column::boolean("is_active").not_null().default_bool(true))
            .column(Column::boolean("is_default").not_null().default_bool(false))
            .column(Column::timestamp_tz("valid_from"))
            .column(Column::timestamp_tz("valid_until"))
            .column(Column::timestamp_tz("created_at").not_null())
            .column(Column::timestamp_tz("updated_at").not_null()),
        CreateIndex("idx_tariffs_name").on("tariffs", {"name"}).unique(),
        Insert("tariffs")
            .value("name", "Standard")
            .value("description", "Default tariff for all charge points")
            .value("tariff_type", "PerKwh")
            .value("price_per_kwh", 250)
            .value("price_per_minute", 0)
            .value("session_fee", 0)
            .value("currency", "UZS")
            .value("min_fee", 100)
            .value("max_fee", 0)
            .value("is_active", true)
            .value("is_default", true)
            .value("created_at", shared::format_rfc3339(shared::utc_now()))
            .value("updated_at", shared::format_rfc3339(shared::utc_now())),
    });
}

DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("tariffs")); }

}  // namespace step_000007

// The factory only hands over the function pointers; the clock is not read until up is called.
Migration m20240101_000007_create_tariffs() {
    return {"m20240101_000007_create_tariffs", step_000007::up, step_000007::down};
}

}  // namespace velkora::infra::db::migrations
