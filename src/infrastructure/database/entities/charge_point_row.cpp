#include "infrastructure/database/entities/charge_point_row.hpp"

#include "infrastructure/database/entities/sql_values.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

ChargePointRow read_charge_point_row(const SQLite::Statement& statement) { return read_charge_point_row(RowReader(statement)); }
ChargePointRow read_charge_point_row(const Statement& statement) { return read_charge_point_row(RowReader(statement)); }

ChargePointRow read_charge_point_row(const RowReader& r) {
    return ChargePointRow{
        .id = r.text("id"),
        .vendor = r.text("vendor"),
        .model = r.text("model"),
        .serial_number = r.opt_text("serial_number"),
        .firmware_version = r.opt_text("firmware_version"),
        .iccid = r.opt_text("iccid"),
        .imsi = r.opt_text("imsi"),
        .ocpp_version = r.opt_text("ocpp_version"),
        .meter_type = r.opt_text("meter_type"),
        .meter_serial_number = r.opt_text("meter_serial_number"),
        .password_hash = r.opt_text("password_hash"),
        .status = r.text("status"),
        .last_heartbeat = r.opt_time("last_heartbeat"),
        .registered_at = r.time("registered_at"),
        .updated_at = r.opt_time("updated_at"),
    };
}

void insert_charge_point_row(SQLite::Database& db, const ChargePointRow& row) {
    static const std::string sql = fmt::format(
        "INSERT INTO charge_points ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", kChargePointColumns);
    auto st = prepare(db, sql);
    st.bind_all(row.id, row.vendor, row.model, row.serial_number, row.firmware_version, row.iccid, row.imsi,
             row.ocpp_version, row.meter_type, row.meter_serial_number, row.password_hash, row.status,
             row.last_heartbeat, row.registered_at, row.updated_at);
    st.exec();
}

}  // namespace velkora::infra::db
