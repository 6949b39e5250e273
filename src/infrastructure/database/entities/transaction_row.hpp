/*
 * Ties each member of a transaction record to its column through compile-time tables, from which
 * the SQL texts and the reader are made. The session columns come in two halves with the bill as a
 * table of its own, so the same pieces build both the full table and one without the bill. Reading
 * goes by column name, while an INSERT binds by position in table order; both follow the same
 * table, so they stay in step when a column moves.
 */
#pragma once
// Row of `transactions`: the session fields, the consumed energy and the bill. (`tariff_id` is
// never written or read by this system.)
#include "infrastructure/database/entities/row_table.hpp"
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
// A declaration is enough for the reference parameter below, so this header does not need
// sql_values.hpp.
class RowReader;

// An optional member takes NULL as nullopt; a NULL for any other member makes the whole read
// throw. A new member also needs an entry in one of the tables below, or it keeps its default on
// every read.
struct TransactionRow {
    std::int32_t id = 0;
    std::string charge_point_id{};
    std::int32_t connector_id = 0;
    std::string id_tag{};
    std::int64_t meter_start = 0;
    std::optional<std::int64_t> meter_stop{};
    shared::UtcTime started_at{};
    std::optional<shared::UtcTime> stopped_at{};
    std::optional<std::string> stop_reason{};
    std::optional<std::int64_t> energy_consumed{};  // meter_stop - meter_start, Wh
    // Kept as plain text, so the read accepts any stored text and no name is checked here, unlike
    // a member of an enumeration type.
    std::string status{};
    std::optional<std::int64_t> total_cost{};  // minor currency units, like the three below
    std::optional<std::string> currency{};
    std::optional<std::int64_t> energy_cost{};
    std::optional<std::int64_t> time_cost{};
    std::optional<std::int64_t> session_fee{};
    std::optional<std::string> billing_status{};
    std::optional<std::int64_t> last_meter_value{};
    std::optional<double> current_power_w{};
    std::optional<std::int32_t> current_soc{};
    std::optional<shared::UtcTime> last_meter_update{};
    std::optional<std::string> limit_type{};  // "energy", "amount", "soc"
    std::optional<double> limit_value{};
    std::optional<std::string> external_order_id{};
    std::optional<std::string> station_transaction_id{};
    // Stored as 0 or 1; another integer, or NULL, fails the read.
    bool start_reading_pending = false;
};

// The session's own columns, and the six of its bill between them.
inline constexpr std::tuple kTransactionSessionStart{
    Column<&TransactionRow::charge_point_id>{"charge_point_id"},
    Column<&TransactionRow::connector_id>{"connector_id"},
    Column<&TransactionRow::id_tag>{"id_tag"},
    Column<&TransactionRow::meter_start>{"meter_start"},
    Column<&TransactionRow::meter_stop>{"meter_stop"},
    Column<&TransactionRow::started_at>{"started_at"},
    Column<&TransactionRow::stopped_at>{"stopped_at"},
    Column<&TransactionRow::stop_reason>{"stop_reason"},
    Column<&TransactionRow::energy_consumed>{"energy_consumed"},
    Column<&TransactionRow::status>{"status"},
};
// Used alone, this table gives texts for the bill only: its assignment_list begins "total_cost =
// ?, currency = ?".
inline constexpr std::tuple kTransactionBillTable{
    Column<&TransactionRow::total_cost>{"total_cost"},
    Column<&TransactionRow::currency>{"currency"},
    Column<&TransactionRow::energy_cost>{"energy_cost"},
    Column<&TransactionRow::time_cost>{"time_cost"},
    Column<&TransactionRow::session_fee>{"session_fee"},
    Column<&TransactionRow::billing_status>{"billing_status"},
};
// Split from the first half only so that the bill can stand between them in the full table.
inline constexpr std::tuple kTransactionSessionRest{
    Column<&TransactionRow::last_meter_value>{"last_meter_value"},
    Column<&TransactionRow::current_power_w>{"current_power_w"},
    Column<&TransactionRow::current_soc>{"current_soc"},
    Column<&TransactionRow::last_meter_update>{"last_meter_update"},
    Column<&TransactionRow::limit_type>{"limit_type"},
    Column<&TransactionRow::limit_value>{"limit_value"},
    Column<&TransactionRow::external_order_id>{"external_order_id"},
    Column<&TransactionRow::station_transaction_id>{"station_transaction_id"},
    Column<&TransactionRow::start_reading_pending>{"start_reading_pending"},
};

// Every column but `id` and the bill.
inline constexpr auto kTransactionSessionTable = std::tuple_cat(kTransactionSessionStart, kTransactionSessionRest);
// The full table has 26 columns: the id, 10 of the session, 6 of the bill and 9 more of the
// session. The id is an AssignedId, so it is in column_list but not in insert_column_list, which
// leaves 25 values to bind.
inline constexpr auto kTransactionTable = std::tuple_cat(std::tuple{AssignedId<&TransactionRow::id>{"id"}},
                                                         kTransactionSessionStart, kTransactionBillTable,
                                                         kTransactionSessionRest);

// A query read through read_transaction_row has to return all of these names, in whatever order; a
// missing one throws as an unknown column.
inline constexpr std::string_view kTransactionColumns = column_list<kTransactionTable>;

TransactionRow read_transaction_row(const SQLite::Statement& statement);
TransactionRow read_transaction_row(const Statement& statement);
TransactionRow read_transaction_row(const RowReader& row);

}  // namespace velkora::infra::db
