#pragma once
// Row of `reservations`: field for field the domain record. A stored status is read by its exact
// name; any other text reads as Cancelled.
#include "domain/reservation/reservation.hpp"
#include "infrastructure/database/entities/row_table.hpp"

#include <string_view>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

class Statement;
class RowReader;

using ReservationRow = domain::Reservation;

// A status other than the stored names reads as Cancelled.
template <>
struct UnknownStoredName<domain::ReservationStatus> {
    static constexpr domain::ReservationStatus value = domain::ReservationStatus::Cancelled;
};

inline constexpr std::tuple kReservationTable{
    Column<&ReservationRow::id>{"id"},
    Column<&ReservationRow::charge_point_id>{"charge_point_id"},
    Column<&ReservationRow::connector_id>{"connector_id"},  // 0: any connector
    Column<&ReservationRow::id_tag>{"id_tag"},
    Column<&ReservationRow::parent_id_tag>{"parent_id_tag"},
    Column<&ReservationRow::expiry_date>{"expiry_date"},
    Column<&ReservationRow::status>{"status", "ReservationStatus"},
    Column<&ReservationRow::created_at>{"created_at"},
};

inline constexpr std::string_view kReservationColumns = column_list<kReservationTable>;

ReservationRow read_reservation_row(const SQLite::Statement& statement);
ReservationRow read_reservation_row(const Statement& statement);
ReservationRow read_reservation_row(const RowReader& row);
void insert_reservation_row(SQLite::Database& db, const ReservationRow& row);

}  // namespace velkora::infra::db
