/*
 * Reads connector rows and their pricing, and writes them by plain insert or by upsert. Both
 * writes bind the same table of columns and share one INSERT text, which the upsert extends with a
 * conflict clause.
 */
#include "infrastructure/database/entities/connector_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

ConnectorRow read_connector_row(const SQLite::Statement& statement) { return read_connector_row(RowReader(statement)); }
ConnectorRow read_connector_row(const Statement& statement) { return read_connector_row(RowReader(statement)); }
ConnectorRow read_connector_row(const RowReader& r) { return read_row<kConnectorTable, ConnectorRow>(r); }

domain::ConnectorStatus ConnectorStatusText::read(const RowReader& row, ColumnName column) {
    return domain::parse_connector_status(row.text(column)).value_or(domain::ConnectorStatus::Unavailable);
}
std::string_view ConnectorStatusText::store(domain::ConnectorStatus value) { return domain::to_string(value); }

domain::ConnectorPricing read_connector_pricing(const RowReader& r) {
    return read_row<kConnectorPricingTable, domain::ConnectorPricing>(r);
}

namespace {

const std::string& insert_connector_sql() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::string sql = insert_sql<kConnectorTable>("connectors");
    return sql;
}

}  // namespace

void insert_connector_row(SQLite::Database& db, const ConnectorRow& row) {
    insert_row<kConnectorTable>(db, insert_connector_sql(), row);
}

void upsert_connector_row(SQLite::Database& db, const ConnectorRow& row) {
    // `excluded` holds the values the INSERT would have written. Counters are bound as well but
    // missing from the SET list: a row with total_energy_wh 0 written over a stored 5000 leaves
    // 5000. The list is written by hand, so a new column in kConnectorTable is not updated on
    // conflict until it is named here. SQLite needs a unique index on the conflict pair.
    static const std::string sql = fmt::format(
        "{} ON CONFLICT (charge_point_id, connector_id) DO UPDATE SET status = excluded.status, "
        "error_code = excluded.error_code, error_info = excluded.error_info, "
        "vendor_id = excluded.vendor_id, vendor_error_code = excluded.vendor_error_code, "
        "updated_at = excluded.updated_at",
        insert_connector_sql());
    insert_row<kConnectorTable>(db, sql, row);
}

}  // namespace velkora::infra::db
