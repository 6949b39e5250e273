/*
 * Reads and inserts id tag rows, both driven by kIdTagTable, so a change to that table reaches the
 * two directions together.
 */
#include "infrastructure/database/entities/id_tag_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

#include <SQLiteCpp/Database.h>

namespace velkora::infra::db {

IdTagRow read_id_tag_row(const SQLite::Statement& statement) { return read_id_tag_row(RowReader(statement)); }
IdTagRow read_id_tag_row(const Statement& statement) { return read_id_tag_row(RowReader(statement)); }

IdTagRow read_id_tag_row(const RowReader& r) { return read_row<kIdTagTable, IdTagRow>(r); }

void insert_id_tag_row(SQLite::Database& db, const IdTagRow& row) {
    // Static, so the text is put together on the first insert and reused by later ones.
    static const std::string sql = insert_sql<kIdTagTable>("id_tags");
    insert_row<kIdTagTable>(db, sql, row);
}

}  // namespace velkora::infra::db
