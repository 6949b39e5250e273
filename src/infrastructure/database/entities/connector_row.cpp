#include "infrastructure/database/entities/connector_row.hpp"

#include "infrastructure/database/entities/sql_values.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

ConnectorRow read_connector_row(const SQLite::Statement& statement) { return read_connector_row(RowReader(statement)); }
ConnectorRow read_connector_row(const Statement& statement) { return read_connector_row(RowReader(statement)); }

ConnectorRow read_connector_row(const RowReader& r) {
    return ConnectorRow{
        .id = r.i32("id"),
        .charge_point_id = r.text("charge_point_id"),
        .connector_id = r.i32("connector_id"),
        .status = r.text("status"),
        .error_code = r.opt_text("error_code"),
        .error_info = r.opt_text("error_info"),
        .vendor_id = r.opt_text("vendor_id"),
        .vendor_error_code = r.opt_text("vendor_error_code"),
        .updated_at = r.time("updated_at"),
        .price_per_kwh = r.i64("price_per_kwh"),
        .currency = r.text("currency"),
        .total_energy_wh = r.i64("total_energy_wh"),
        .total_amount = r.i64("total_amount"),
        .total_transaction_count = r.i32("total_transaction_count"),
        .shift_energy_wh = r.i64("shift_energy_wh"),
        .shift_amount = r.i64("shift_amount"),
        .shift_transaction_count = r.i32("shift_transaction_count"),
        .last_shift_reset = r.opt_time("last_shift_reset"),
    };
}

namespace {

constexpr std::string_view kInsertConnector =
    "INSERT INTO connectors (charge_point_id, connector_id, status, error_code, error_info, vendor_id, "
    "vendor_error_code, updated_at, price_per_kwh, currency, total_energy_wh, total_amount, "
    "total_transaction_count, shift_energy_wh, shift_amount, shift_transaction_count, last_shift_reset) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// `sql`: kInsertConnector, or it with a conflict clause.
void write_connector_row(SQLite::Database& db, const ConnectorRow& row, std::string_view sql) {
    auto st = prepare(db, sql);
    st.bind_all(row.charge_point_id, row.connector_id, row.status, row.error_code, row.error_info, row.vendor_id,
             row.vendor_error_code, row.updated_at, row.price_per_kwh, row.currency, row.total_energy_wh,
             row.total_amount, row.total_transaction_count, row.shift_energy_wh, row.shift_amount,
             row.shift_transaction_count, row.last_shift_reset);
    st.exec();
}

}  // namespace

void insert_connector_row(SQLite::Database& db, const ConnectorRow& row) {
    write_connector_row(db, row, kInsertConnector);
}

void upsert_connector_row(SQLite::Database& db, const ConnectorRow& row) {
    static const std::string sql = fmt::format(
        "{} ON CONFLICT (charge_point_id, connector_id) DO UPDATE SET status = excluded.status, "
        "error_code = excluded.error_code, error_info = excluded.error_info, "
        "vendor_id = excluded.vendor_id, vendor_error_code = excluded.vendor_error_code, "
        "updated_at = excluded.updated_at",
        kInsertConnector);
    write_connector_row(db, row, sql);
}

}  // namespace velkora::infra::db
