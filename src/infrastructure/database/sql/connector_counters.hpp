#pragma once
// The one statement that books sessions on a connector's lifetime and shift counters, and the
// connector row a billed session needs.
#include "domain/billing/billing.hpp"

#include <cstdint>
#include <string>

namespace SQLite {
class Database;
}

namespace velkora::infra::db {

// Adds `charge` and `sessions` to the connector's counters in place (`SET x = x + ?`), so
// concurrent sessions on one connector are never lost. The number of rows changed (0: no such
// connector).
int add_to_connector_counters(SQLite::Database& db, const domain::ConnectorCharge& charge, int sessions);
// The same for the connector row of that id (a job that has just read the row saves the lookup
// by station and connector).
int add_to_connector_counters_of_row(SQLite::Database& db, std::int64_t row_id, const domain::ConnectorCharge& charge,
                                     int sessions);

// Adds the connector with its defaults (price 0, "UZS", counters 0) unless the station has it
// already: a session may run on a connector the station never announced, and its bill must
// not depend on that. Nothing is added for a station that is not stored.
void add_connector_if_missing(SQLite::Database& db, const std::string& charge_point_id, std::int32_t connector_id);

}  // namespace velkora::infra::db
