#pragma once
// Row of `reservations`.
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

struct ReservationRow {
    std::int32_t id = 0;
    std::string charge_point_id;
    std::int32_t connector_id = 0;  // 0: any connector
    std::string id_tag;
    std::optional<std::string> parent_id_tag;
    shared::UtcTime expiry_date{};
    std::string status;
    shared::UtcTime created_at{};
};

// Every column but the key `id`.
inline constexpr std::tuple kReservationFields{
    Column<&ReservationRow::charge_point_id>{"charge_point_id"},
    Column<&ReservationRow::connector_id>{"connector_id"},
    Column<&ReservationRow::id_tag>{"id_tag"},
    Column<&ReservationRow::parent_id_tag>{"parent_id_tag"},
    Column<&ReservationRow::expiry_date>{"expiry_date"},
    Column<&ReservationRow::status>{"status"},
    Column<&ReservationRow::created_at>{"created_at"},
};
inline constexpr auto kReservationTable = std::tuple_cat(std::tuple{Column<&ReservationRow::id>{"id"}}, kReservationFields);

inline constexpr std::string_view kReservationColumns = column_list<kReservationTable>;

ReservationRow read_reservation_row(const SQLite::Statement& statement);
ReservationRow read_reservation_row(const Statement& statement);
ReservationRow read_reservation_row(const RowReader& row);
void insert_reservation_row(SQLite::Database& db, const ReservationRow& row);

}  // namespace velkora::infra::db
