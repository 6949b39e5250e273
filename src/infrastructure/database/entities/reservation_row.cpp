/*
 * Reads and inserts reservation rows by way of kReservationTable; the statement overloads only
 * wrap their argument and hand it to the RowReader one.
 */
#include "infrastructure/database/entities/reservation_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

#include <SQLiteCpp/Database.h>

namespace velkora::infra::db {

ReservationRow read_reservation_row(const SQLite::Statement& statement) { return read_reservation_row(RowReader(statement)); }
ReservationRow read_reservation_row(const Statement& statement) { return read_reservation_row(RowReader(statement)); }

ReservationRow read_reservation_row(const RowReader& r) { return read_row<kReservationTable, ReservationRow>(r); }

void insert_reservation_row(SQLite::Database& db, const ReservationRow& row) {
    // Text and bound values must come from the same table, or the placeholders would not match the
    // row.
    static const std::string sql = insert_sql<kReservationTable>("reservations");
    insert_row<kReservationTable>(db, sql, row);
}

}  // namespace velkora::infra::db
