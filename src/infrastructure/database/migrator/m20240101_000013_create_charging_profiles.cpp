/*
 * Creates the charging_profiles table with its indexes, and drops it on the way down. Each row
 * ties a profile to a charge point and keeps the schedule as one JSON text, next to the columns
 * that queries can filter on. Deleting the charge point removes its profiles.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000013 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // The generated id identifies the row, whereas profile_id is a separate number with no unique
    // rule: the same charge point can have several rows with profile_id 5, for instance an
    // inactive one and an active one. An insert must supply schedule_json, which has no default,
    // while recurrency_kind and both validity dates may be null. The last index covers charge
    // point and active flag together, for a lookup of one charge point's active profiles.
    return m.execute({
        CreateTable("charging_profiles")
            .if_not_exists()
            .column(Column::integer("id").not_null().auto_increment().primary_key())
            .column(Column::string("charge_point_id").not_null())
            .column(Column::integer("evse_id").not_null().default_int(0))
            .column(Column::integer("profile_id").not_null())
            .column(Column::integer("stack_level").not_null().default_int(0))
            .column(Column::string("purpose").not_null().default_text("TxDefaultProfile"))
            .column(Column::string("kind").not_null().default_text("Absolute"))
            .column(Column::string("recurrency_kind").null())
            .column(Column::timestamp_tz("valid_from").null())
            .column(Column::timestamp_tz("valid_to").null())
            .column(Column::text("schedule_json").not_null())
            .column(Column::boolean("is_active").not_null().default_bool(true))
            .column(Column::timestamp_tz("created_at").not_null())
            .column(Column::timestamp_tz("updated_at").not_null())
            .foreign_key(ForeignKey("fk_charging_profiles_charge_point")
                             .column("charge_point_id")
                             .references("charge_points", "id")
                             .on_delete(ForeignKeyAction::cascade)),
        CreateIndex("idx_cp_profiles_charge_point").on("charging_profiles", {"charge_point_id"}),
        CreateIndex("idx_cp_profiles_active").on("charging_profiles", {"is_active"}),
        CreateIndex("idx_cp_profiles_cp_active").on("charging_profiles", {"charge_point_id", "is_active"}),
    });
}

DbResult<void> down(SchemaManager& m) { return m.execute(DropTable("charging_profiles")); }

}  // namespace step_000013

Migration m20240101_000013_create_charging_profiles() { return {"m20240101_000013_create_charging_profiles", step_000013::up, step_000013::down}; }

}  // namespace velkora::infra::db::migrations
