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

// The domain connector, field for field, with the station it belongs to, its row key and the
// time the row was last written.
struct ConnectorRow {
    std::int32_t id = 0;
    std::string charge_point_id;
    domain::Connector connector;
    shared::UtcTime updated_at{};
};

// Exact OCPP name; every other stored text (other case, blanks, "") reads as Unavailable.
struct ConnectorStatusText {
    static domain::ConnectorStatus read(const RowReader& row, ColumnName column);
    static std::string_view store(domain::ConnectorStatus value);
};

// What a connector bills at, read by the bill and written by the pricing route.
inline constexpr std::tuple kConnectorPricingTable{
    Column<&domain::ConnectorPricing::price_per_kwh>{"price_per_kwh"},  // minor units per kWh
    Column<&domain::ConnectorPricing::currency>{"currency"},
};

namespace connector_columns {
inline constexpr auto C = &ConnectorRow::connector;
inline constexpr auto kPricing = nested<&domain::Connector::pricing, kConnectorPricingTable>();
}  // namespace connector_columns

inline constexpr auto kConnectorTable = std::tuple_cat(
    std::tuple{
        AssignedId<&ConnectorRow::id>{"id"},
        Column<&ConnectorRow::charge_point_id>{"charge_point_id"},
        Column<connector_columns::C, &domain::Connector::connector_id>{"connector_id"},
        Coded<ConnectorStatusText, connector_columns::C, &domain::Connector::status>{"status"},
        Column<connector_columns::C, &domain::Connector::error_code>{"error_code"},
        Column<connector_columns::C, &domain::Connector::error_info>{"error_info"},
        Column<connector_columns::C, &domain::Connector::vendor_id>{"vendor_id"},
        Column<connector_columns::C, &domain::Connector::vendor_error_code>{"vendor_error_code"},
        Column<&ConnectorRow::updated_at>{"updated_at"},
    },
    nested<connector_columns::C, connector_columns::kPricing>(),
    std::tuple{
        Column<connector_columns::C, &domain::Connector::total_energy_wh>{"total_energy_wh"},
        Column<connector_columns::C, &domain::Connector::total_amount>{"total_amount"},
        Column<connector_columns::C, &domain::Connector::total_transaction_count>{"total_transaction_count"},
        Column<connector_columns::C, &domain::Connector::shift_energy_wh>{"shift_energy_wh"},
        Column<connector_columns::C, &domain::Connector::shift_amount>{"shift_amount"},
        Column<connector_columns::C, &domain::Connector::shift_transaction_count>{"shift_transaction_count"},
        Column<connector_columns::C, &domain::Connector::last_shift_reset>{"last_shift_reset"},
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
