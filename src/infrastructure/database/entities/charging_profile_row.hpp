#pragma once
// Row of `charging_profiles`; texts are kept exactly as given.
#include "domain/charging_profile/charging_profile.hpp"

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

inline constexpr std::string_view kChargingProfileColumns =
    "id, charge_point_id, evse_id, profile_id, stack_level, purpose, kind, recurrency_kind, valid_from, valid_to, "
    "schedule_json, is_active, created_at, updated_at";

ChargingProfileRow read_charging_profile_row(const SQLite::Statement& statement);
ChargingProfileRow read_charging_profile_row(const Statement& statement);
ChargingProfileRow read_charging_profile_row(const RowReader& row);

}  // namespace velkora::infra::db
