/*
 * Reads a charging profile row through kChargingProfileTable, with both kinds of statement brought
 * to a RowReader first so that the mapping exists once.
 */
#include "infrastructure/database/entities/charging_profile_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

namespace velkora::infra::db {

ChargingProfileRow read_charging_profile_row(const SQLite::Statement& statement) { return read_charging_profile_row(RowReader(statement)); }
ChargingProfileRow read_charging_profile_row(const Statement& statement) { return read_charging_profile_row(RowReader(statement)); }

ChargingProfileRow read_charging_profile_row(const RowReader& r) { return read_row<kChargingProfileTable, ChargingProfileRow>(r); }

}  // namespace velkora::infra::db
