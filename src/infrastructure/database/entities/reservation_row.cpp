#include "infrastructure/database/entities/reservation_row.hpp"

#include "infrastructure/database/entities/sql_values.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

ReservationRow read_reservation_row(const SQLite::Statement& statement) { return read_reservation_row(RowReader(statement)); }
ReservationRow read_reservation_row(const Statement& statement) { return read_reservation_row(RowReader(statement)); }

ReservationRow read_reservation_row(const RowReader& r) {
    return ReservationRow{
        .id = r.i32("id"),
        .charge_point_id = r.text("charge_point_id"),
        .connector_id = r.i32("connector_id"),
        .id_tag = r.text("id_tag"),
        .parent_id_tag = r.opt_text("parent_id_tag"),
        .expiry_date = r.time("expiry_date"),
        .status = r.text("status"),
        .created_at = r.time("created_at"),
    };
}

void insert_reservation_row(SQLite::Database& db, const ReservationRow& row) {
    static const std::string sql =
        fmt::format("INSERT INTO reservations ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", kReservationColumns);
    auto st = prepare(db, sql);
    st.bind_all(row.id, row.charge_point_id, row.connector_id, row.id_tag, row.parent_id_tag, row.expiry_date,
             row.status, row.created_at);
    st.exec();
}

}  // namespace velkora::infra::db
