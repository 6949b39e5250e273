#pragma once
// Row of `charge_points`: the domain record, field for field, and the time the row was last
// written. An unknown stored status reads as Unknown and an unknown version as none; a missing
// vendor or model is stored as an empty text (the columns are NOT NULL).
#include "domain/charge_point/charge_point.hpp"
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
    domain::ChargePoint station;  // its connectors are rows of their own
    std::optional<shared::UtcTime> updated_at;
};

// The stored forms the codec does not know by the member type alone.
struct TextOrEmpty {
    static std::optional<std::string> read(const RowReader& row, ColumnName column);
    static std::string_view store(const std::optional<std::string>& value);
};
struct StationStatusText {
    static domain::ChargePointStatus read(const RowReader& row, ColumnName column);
    static std::string_view store(domain::ChargePointStatus value);
};
struct OcppVersionText {
    static std::optional<domain::OcppVersion> read(const RowReader& row, ColumnName column);
    static std::optional<std::string_view> store(const std::optional<domain::OcppVersion>& value);
};

namespace cp_columns {
using domain::ChargePoint;
inline constexpr auto S = &ChargePointRow::station;

// What a boot reports of the station, rewritten by each boot.
inline constexpr std::tuple kFacts{
    Coded<TextOrEmpty, S, &ChargePoint::vendor>{"vendor"},
    Coded<TextOrEmpty, S, &ChargePoint::model>{"model"},
    Column<S, &ChargePoint::serial_number>{"serial_number"},
    Column<S, &ChargePoint::firmware_version>{"firmware_version"},
    Column<S, &ChargePoint::iccid>{"iccid"},
    Column<S, &ChargePoint::imsi>{"imsi"},
    Coded<OcppVersionText, S, &ChargePoint::ocpp_version>{"ocpp_version"},
    Column<S, &ChargePoint::meter_type>{"meter_type"},
    Column<S, &ChargePoint::meter_serial_number>{"meter_serial_number"},
};
inline constexpr std::tuple kPassword{Column<S, &ChargePoint::password_hash>{"password_hash"}};  // bcrypt; NULL: none
// Whether it is up, and when it last said so.
inline constexpr std::tuple kPresence{
    Coded<StationStatusText, S, &ChargePoint::status>{"status"},
    Column<S, &ChargePoint::last_heartbeat>{"last_heartbeat"},
};
inline constexpr std::tuple kRegistered{Column<S, &ChargePoint::registered_at>{"registered_at"}};
inline constexpr std::tuple kWritten{Column<&ChargePointRow::updated_at>{"updated_at"}};
}  // namespace cp_columns

inline constexpr auto kChargePointTable =
    std::tuple_cat(std::tuple{Column<cp_columns::S, &domain::ChargePoint::id>{"id"}}, cp_columns::kFacts,
                   cp_columns::kPassword, cp_columns::kPresence, cp_columns::kRegistered, cp_columns::kWritten);
// The columns a boot writes: its facts, Online with the heartbeat, and the row's time.
inline constexpr auto kChargePointBootTable =
    std::tuple_cat(cp_columns::kFacts, cp_columns::kPresence, cp_columns::kWritten);

inline constexpr std::string_view kChargePointColumns = column_list<kChargePointTable>;

// The current row of a statement that selected kChargePointColumns; the station without connectors.
domain::ChargePoint read_charge_point_row(const SQLite::Statement& statement);
domain::ChargePoint read_charge_point_row(const Statement& statement);
domain::ChargePoint read_charge_point_row(const RowReader& row);
void insert_charge_point_row(SQLite::Database& db, const ChargePointRow& row);

}  // namespace velkora::infra::db
