#include "infrastructure/database/entities/charging_profile_row.hpp"

#include "infrastructure/database/entities/sql_values.hpp"

namespace velkora::infra::db {

ChargingProfileRow read_charging_profile_row(const SQLite::Statement& statement) { return read_charging_profile_row(RowReader(statement)); }
ChargingProfileRow read_charging_profile_row(const Statement& statement) { return read_charging_profile_row(RowReader(statement)); }

ChargingProfileRow read_charging_profile_row(const RowReader& r) {
    return ChargingProfileRow{
        .id = r.i32("id"),
        .charge_point_id = r.text("charge_point_id"),
        .evse_id = r.i32("evse_id"),
        .profile_id = r.i32("profile_id"),
        .stack_level = r.i32("stack_level"),
        .purpose = r.text("purpose"),
        .kind = r.text("kind"),
        .recurrency_kind = r.opt_text("recurrency_kind"),
        .valid_from = r.opt_time("valid_from"),
        .valid_to = r.opt_time("valid_to"),
        .schedule_json = r.text("schedule_json"),
        .is_active = r.boolean("is_active"),
        .created_at = r.time("created_at"),
        .updated_at = r.time("updated_at"),
    };
}

}  // namespace velkora::infra::db
