#pragma once
// Row of `charge_points`. Status and version stay as stored text here; the repository decides
// what an unknown text reads as.
#include "infrastructure/database/entities/row_table.hpp"
#include "shared/time/rfc3339.hpp"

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

struct ChargePointRow {
    std::string id;
    std::string vendor;
    std::string model;
    std::optional<std::string> serial_number;
    std::optional<std::string> firmware_version;
    std::optional<std::string> iccid;
    std::optional<std::string> imsi;
    std::optional<std::string> ocpp_version;  // "V16", "V201", "V21"
    std::optional<std::string> meter_type;
    std::optional<std::string> meter_serial_number;
    std::optional<std::string> password_hash;  // bcrypt; NULL: no password
    std::string status;
    std::optional<shared::UtcTime> last_heartbeat;
    shared::UtcTime registered_at{};
    std::optional<shared::UtcTime> updated_at;
};

// Every column but the key `id`.
inline constexpr std::tuple kChargePointFields{
    Column<&ChargePointRow::vendor>{"vendor"},
    Column<&ChargePointRow::model>{"model"},
    Column<&ChargePointRow::serial_number>{"serial_number"},
    Column<&ChargePointRow::firmware_version>{"firmware_version"},
    Column<&ChargePointRow::iccid>{"iccid"},
    Column<&ChargePointRow::imsi>{"imsi"},
    Column<&ChargePointRow::ocpp_version>{"ocpp_version"},
    Column<&ChargePointRow::meter_type>{"meter_type"},
    Column<&ChargePointRow::meter_serial_number>{"meter_serial_number"},
    Column<&ChargePointRow::password_hash>{"password_hash"},
    Column<&ChargePointRow::status>{"status"},
    Column<&ChargePointRow::last_heartbeat>{"last_heartbeat"},
    Column<&ChargePointRow::registered_at>{"registered_at"},
    Column<&ChargePointRow::updated_at>{"updated_at"},
};
inline constexpr auto kChargePointTable = std::tuple_cat(std::tuple{Column<&ChargePointRow::id>{"id"}}, kChargePointFields);

inline constexpr std::string_view kChargePointColumns = column_list<kChargePointTable>;

// The current row of a statement that selected kChargePointColumns.
ChargePointRow read_charge_point_row(const SQLite::Statement& statement);
ChargePointRow read_charge_point_row(const Statement& statement);
ChargePointRow read_charge_point_row(const RowReader& row);
void insert_charge_point_row(SQLite::Database& db, const ChargePointRow& row);

}  // namespace velkora::infra::db
