/*
 * Ties the domain charging profile to its table, so that the column list and the readers come from
 * one description. A query selects kChargingProfileColumns, and its current row then goes to a
 * read_charging_profile_row overload.
 */
#pragma once
// Row of `charging_profiles`; texts are kept exactly as given.
#include "domain/charging_profile/charging_profile.hpp"
#include "infrastructure/database/entities/row_table.hpp"

#include <string_view>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

class Statement;
class RowReader;

// Field for field the domain record.
using ChargingProfileRow = domain::ChargingProfile;

// Pairs each member with its column name. A column added here also enters kChargingProfileColumns
// and the read, so the database schema must have it first. AssignedId marks the key that the
// database gives out.
inline constexpr std::tuple kChargingProfileTable{
    AssignedId<&ChargingProfileRow::id>{"id"},
    Column<&ChargingProfileRow::charge_point_id>{"charge_point_id"},
    Column<&ChargingProfileRow::evse_id>{"evse_id"},
    Column<&ChargingProfileRow::profile_id>{"profile_id"},
    Column<&ChargingProfileRow::stack_level>{"stack_level"},
    Column<&ChargingProfileRow::purpose>{"purpose"},
    Column<&ChargingProfileRow::kind>{"kind"},
    Column<&ChargingProfileRow::recurrency_kind>{"recurrency_kind"},
    Column<&ChargingProfileRow::valid_from>{"valid_from"},
    Column<&ChargingProfileRow::valid_to>{"valid_to"},
    Column<&ChargingProfileRow::schedule_json>{"schedule_json"},
    Column<&ChargingProfileRow::is_active>{"is_active"},
    Column<&ChargingProfileRow::created_at>{"created_at"},
    Column<&ChargingProfileRow::updated_at>{"updated_at"},
};

// Derived from the table at compile time, so the selected columns cannot drift from those the
// readers expect.
inline constexpr std::string_view kChargingProfileColumns = column_list<kChargingProfileTable>;

ChargingProfileRow read_charging_profile_row(const SQLite::Statement& statement);
ChargingProfileRow read_charging_profile_row(const Statement& statement);
ChargingProfileRow read_charging_profile_row(const RowReader& row);

}  // namespace velkora::infra::db
