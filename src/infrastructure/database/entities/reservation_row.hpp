#pragma once
// Row of `reservations`.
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

inline constexpr std::string_view kReservationColumns =
    "id, charge_point_id, connector_id, id_tag, parent_id_tag, expiry_date, status, created_at";

ReservationRow read_reservation_row(const SQLite::Statement& statement);
ReservationRow read_reservation_row(const Statement& statement);
ReservationRow read_reservation_row(const RowReader& row);
void insert_reservation_row(SQLite::Database& db, const ReservationRow& row);

}  // namespace velkora::infra::db
