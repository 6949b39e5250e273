/*
 * Creates the discounts table with two lookup indexes, and drops it on the way down. A discount
 * can name a charge point and a connector, or leave both null. The type columns are text with
 * defaults, and the numbers beside them are integers.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000016 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // Deleting a charge point cascades to the discounts that name it. Setting the column to null
    // instead would leave them behind as discounts without a charge point. Rows whose
    // charge_point_id is already null are not affected. The connector_id has no foreign key, so
    // the database does not check it. An insert that gives only a name and the two timestamps
    // yields an active Percent discount with bound 0 and value 0.
    return m.execute({
        CreateTable("discounts")
            .if_not_exists()
            .column(Column::integer("id").not_null().auto_increment().primary_key())
            .column(Column::string("name").not_null())
            .column(Column::string("description"))
            .column(Column::string("discount_type").not_null().default_text("Price"))
            .column(Column::string("bound_type").not_null().default_text("Energy"))
            .column(Column::string("unit_type").not_null().default_text("Percent"))
            .column(Column::big_integer("bound").not_null().default_int(0))
            .column(Column::big_integer("value").not_null().default_int(0))
            .column(Column::string("charge_point_id"))
            .column(Column::integer("connector_id"))
            .column(Column::boolean("is_active").not_null().default_bool(true))
            .column(Column::timestamp_tz("created_at").not_null())
            .column(Column::timestamp_tz("updated_at").not_null())
            .foreign_key(ForeignKey("fk_discounts_charge_point")
                             .column("charge_point_id")
                             .references("charge_points", "id")
                             .on_delete(ForeignKeyAction::cascade)),
        CreateIndex("idx_discounts_charge_point").on("discounts", {"charge_point_id"}),
        CreateIndex("idx_discounts_active").on("discounts", {"is_active"}),
    });
}

// Only the discounts go; the charge points they name are untouched.
DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("discounts")); }

}  // namespace step_000016

Migration m20240101_000016_create_discounts() { return {"m20240101_000016_create_discounts", step_000016::up, step_000016::down}; }

}  // namespace velkora::infra::db::migrations
