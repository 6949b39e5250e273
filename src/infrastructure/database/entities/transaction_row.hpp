#pragma once
// Row of `transactions`: the session fields, the consumed energy and the bill. (`tariff_id` is
// never written or read by this system.)
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace SQLite {
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

class Statement;
class RowReader;

struct TransactionRow {
    std::int32_t id = 0;
    std::string charge_point_id;
    std::int32_t connector_id = 0;
    std::string id_tag;
    std::int32_t meter_start = 0;
    std::optional<std::int32_t> meter_stop;
    shared::UtcTime started_at{};
    std::optional<shared::UtcTime> stopped_at;
    std::optional<std::string> stop_reason;
    std::optional<std::int32_t> energy_consumed;  // meter_stop - meter_start, Wh
    std::string status;
    std::optional<std::int32_t> total_cost;  // minor currency units, like the three below
    std::optional<std::string> currency;
    std::optional<std::int32_t> energy_cost;
    std::optional<std::int32_t> time_cost;
    std::optional<std::int32_t> session_fee;
    std::optional<std::string> billing_status;
    std::optional<std::int32_t> last_meter_value;
    std::optional<double> current_power_w;
    std::optional<std::int32_t> current_soc;
    std::optional<shared::UtcTime> last_meter_update;
    std::optional<std::string> limit_type;  // "energy", "amount", "soc"
    std::optional<double> limit_value;
    std::optional<std::string> external_order_id;
    std::optional<std::string> station_transaction_id;
};

inline constexpr std::string_view kTransactionColumns =
    "id, charge_point_id, connector_id, id_tag, meter_start, meter_stop, started_at, stopped_at, stop_reason, "
    "energy_consumed, status, total_cost, currency, energy_cost, time_cost, session_fee, billing_status, "
    "last_meter_value, current_power_w, current_soc, last_meter_update, limit_type, limit_value, external_order_id, "
    "station_transaction_id";

TransactionRow read_transaction_row(const SQLite::Statement& statement);
TransactionRow read_transaction_row(const Statement& statement);
TransactionRow read_transaction_row(const RowReader& row);

}  // namespace velkora::infra::db
