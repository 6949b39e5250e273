#include "infrastructure/database/entities/transaction_row.hpp"

#include "infrastructure/database/entities/sql_values.hpp"

namespace velkora::infra::db {

TransactionRow read_transaction_row(const SQLite::Statement& statement) { return read_transaction_row(RowReader(statement)); }
TransactionRow read_transaction_row(const Statement& statement) { return read_transaction_row(RowReader(statement)); }

TransactionRow read_transaction_row(const RowReader& r) {
    return TransactionRow{
        .id = r.i32("id"),
        .charge_point_id = r.text("charge_point_id"),
        .connector_id = r.i32("connector_id"),
        .id_tag = r.text("id_tag"),
        .meter_start = r.i32("meter_start"),
        .meter_stop = r.opt_i32("meter_stop"),
        .started_at = r.time("started_at"),
        .stopped_at = r.opt_time("stopped_at"),
        .stop_reason = r.opt_text("stop_reason"),
        .energy_consumed = r.opt_i32("energy_consumed"),
        .status = r.text("status"),
        .total_cost = r.opt_i32("total_cost"),
        .currency = r.opt_text("currency"),
        .energy_cost = r.opt_i32("energy_cost"),
        .time_cost = r.opt_i32("time_cost"),
        .session_fee = r.opt_i32("session_fee"),
        .billing_status = r.opt_text("billing_status"),
        .last_meter_value = r.opt_i32("last_meter_value"),
        .current_power_w = r.opt_f64("current_power_w"),
        .current_soc = r.opt_i32("current_soc"),
        .last_meter_update = r.opt_time("last_meter_update"),
        .limit_type = r.opt_text("limit_type"),
        .limit_value = r.opt_f64("limit_value"),
        .external_order_id = r.opt_text("external_order_id"),
        .station_transaction_id = r.opt_text("station_transaction_id"),
    };
}

}  // namespace velkora::infra::db
