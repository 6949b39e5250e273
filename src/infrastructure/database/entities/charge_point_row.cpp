#include "infrastructure/database/entities/charge_point_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

#include <SQLiteCpp/Database.h>

namespace velkora::infra::db {

ChargePointRow read_charge_point_row(const SQLite::Statement& statement) { return read_charge_point_row(RowReader(statement)); }
ChargePointRow read_charge_point_row(const Statement& statement) { return read_charge_point_row(RowReader(statement)); }

ChargePointRow read_charge_point_row(const RowReader& r) { return read_row<kChargePointTable, ChargePointRow>(r); }

void insert_charge_point_row(SQLite::Database& db, const ChargePointRow& row) {
    static const std::string sql = insert_sql<kChargePointTable>("charge_points");
    insert_row<kChargePointTable>(db, sql, row);
}

}  // namespace velkora::infra::db
