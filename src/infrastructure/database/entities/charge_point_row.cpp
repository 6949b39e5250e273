/*
 * Maps charge point rows to the domain record and back through kChargePointTable. The three codecs
 * at the top convert the members whose stored form differs from their type, while the readers and
 * the insert leave the other columns to the row codec.
 */
#include "infrastructure/database/entities/charge_point_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

#include <SQLiteCpp/Database.h>

namespace velkora::infra::db {

std::optional<std::string> TextOrEmpty::read(const RowReader& row, ColumnName column) { return row.text(column); }
std::string_view TextOrEmpty::store(const std::optional<std::string>& value) {
    // "" and not a null view: a view without data binds NULL.
    return value ? std::string_view(*value) : std::string_view("");
}

domain::ChargePointStatus StationStatusText::read(const RowReader& row, ColumnName column) {
    return domain::charge_point_status_from(row.text(column));
}
std::string_view StationStatusText::store(domain::ChargePointStatus value) { return domain::to_string(value); }

std::optional<domain::OcppVersion> OcppVersionText::read(const RowReader& row, ColumnName column) {
    // NULL and an unrecognised text both end as nullopt, so the caller cannot tell them apart, and
    // storing the result again does not bring the old text back.
    const auto stored = row.opt_text(column);
    return stored ? domain::parse_ocpp_version(*stored) : std::nullopt;
}
std::optional<std::string_view> OcppVersionText::store(const std::optional<domain::OcppVersion>& value) {
    return value ? std::optional(domain::to_string(*value)) : std::nullopt;
}

domain::ChargePoint read_charge_point_row(const SQLite::Statement& statement) { return read_charge_point_row(RowReader(statement)); }
domain::ChargePoint read_charge_point_row(const Statement& statement) { return read_charge_point_row(RowReader(statement)); }

domain::ChargePoint read_charge_point_row(const RowReader& r) {
    // The row's updated_at is read too but dropped here, as the domain record has no place for it.
    return std::move(read_row<kChargePointTable, ChargePointRow>(r).station);
}

void insert_charge_point_row(SQLite::Database& db, const ChargePointRow& row) {
    static const std::string sql = insert_sql<kChargePointTable>("charge_points");
    insert_row<kChargePointTable>(db, sql, row);
}

}  // namespace velkora::infra::db
