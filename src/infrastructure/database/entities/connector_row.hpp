#pragma once
// Row of `connectors`: one connector of a charge point, addressed by (charge_point_id,
// connector_id); `id` is only the row key.
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

class Statement;
class RowReader;

struct ConnectorRow {
    std::int32_t id = 0;
    std::string charge_point_id;
    std::int32_t connector_id = 0;
    std::string status;
    std::optional<std::string> error_code;
    std::optional<std::string> error_info;
    std::optional<std::string> vendor_id;
    std::optional<std::string> vendor_error_code;
    shared::UtcTime updated_at{};
    std::int64_t price_per_kwh = 0;  // minor units per kWh
    std::string currency;
    std::int64_t total_energy_wh = 0;
    std::int64_t total_amount = 0;
    std::int32_t total_transaction_count = 0;
    std::int64_t shift_energy_wh = 0;
    std::int64_t shift_amount = 0;
    std::int32_t shift_transaction_count = 0;
    std::optional<shared::UtcTime> last_shift_reset;
};

inline constexpr std::string_view kConnectorColumns =
    "id, charge_point_id, connector_id, status, error_code, error_info, vendor_id, vendor_error_code, updated_at, "
    "price_per_kwh, currency, total_energy_wh, total_amount, total_transaction_count, shift_energy_wh, "
    "shift_amount, shift_transaction_count, last_shift_reset";

ConnectorRow read_connector_row(const SQLite::Statement& statement);
ConnectorRow read_connector_row(const Statement& statement);
ConnectorRow read_connector_row(const RowReader& row);
// Every column but `id`, which the database assigns.
void insert_connector_row(SQLite::Database& db, const ConnectorRow& row);
// As insert_connector_row for a new connector; an existing row of the same (charge_point_id,
// connector_id) keeps its id, price, currency, counters and last shift reset and takes only the
// status, error texts and updated_at.
void upsert_connector_row(SQLite::Database& db, const ConnectorRow& row);

}  // namespace velkora::infra::db
