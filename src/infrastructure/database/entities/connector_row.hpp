#pragma once
// Row of `connectors`: one connector of a charge point, addressed by (charge_point_id,
// connector_id); `id` is only the row key.
#include "domain/charge_point/charge_point.hpp"
#include "infrastructure/database/entities/row_table.hpp"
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
    domain::ConnectorPricing pricing;
    std::int64_t total_energy_wh = 0;
    std::int64_t total_amount = 0;
    std::int32_t total_transaction_count = 0;
    std::int64_t shift_energy_wh = 0;
    std::int64_t shift_amount = 0;
    std::int32_t shift_transaction_count = 0;
    std::optional<shared::UtcTime> last_shift_reset;
};

// What a connector bills at, read by the bill and written by the pricing route.
inline constexpr std::tuple kConnectorPricingTable{
    Column<&domain::ConnectorPricing::price_per_kwh>{"price_per_kwh"},  // minor units per kWh
    Column<&domain::ConnectorPricing::currency>{"currency"},
};

inline constexpr auto kConnectorTable = std::tuple_cat(
    std::tuple{
        AssignedId<&ConnectorRow::id>{"id"},
        Column<&ConnectorRow::charge_point_id>{"charge_point_id"},
        Column<&ConnectorRow::connector_id>{"connector_id"},
        Column<&ConnectorRow::status>{"status"},
        Column<&ConnectorRow::error_code>{"error_code"},
        Column<&ConnectorRow::error_info>{"error_info"},
        Column<&ConnectorRow::vendor_id>{"vendor_id"},
        Column<&ConnectorRow::vendor_error_code>{"vendor_error_code"},
        Column<&ConnectorRow::updated_at>{"updated_at"},
    },
    nested<&ConnectorRow::pricing, kConnectorPricingTable>(),
    std::tuple{
        Column<&ConnectorRow::total_energy_wh>{"total_energy_wh"},
        Column<&ConnectorRow::total_amount>{"total_amount"},
        Column<&ConnectorRow::total_transaction_count>{"total_transaction_count"},
        Column<&ConnectorRow::shift_energy_wh>{"shift_energy_wh"},
        Column<&ConnectorRow::shift_amount>{"shift_amount"},
        Column<&ConnectorRow::shift_transaction_count>{"shift_transaction_count"},
        Column<&ConnectorRow::last_shift_reset>{"last_shift_reset"},
    });

inline constexpr std::string_view kConnectorColumns = column_list<kConnectorTable>;
inline constexpr std::string_view kConnectorPricingColumns = column_list<kConnectorPricingTable>;

ConnectorRow read_connector_row(const SQLite::Statement& statement);
ConnectorRow read_connector_row(const Statement& statement);
ConnectorRow read_connector_row(const RowReader& row);
domain::ConnectorPricing read_connector_pricing(const RowReader& row);
// Every column but `id`, which the database assigns.
void insert_connector_row(SQLite::Database& db, const ConnectorRow& row);
// As insert_connector_row for a new connector; an existing row of the same (charge_point_id,
// connector_id) keeps its id, price, currency, counters and last shift reset and takes only the
// status, error texts and updated_at.
void upsert_connector_row(SQLite::Database& db, const ConnectorRow& row);

}  // namespace velkora::infra::db
