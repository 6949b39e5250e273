#pragma once
// Row of `id_tags`. The id-tag endpoints use it directly. A stored status that is not one of
// the five names cannot be read: reading it throws and the operation fails as a database
// failure ("unexpected value for IdTagStatus enum: ...").
#include "domain/id_tag/id_tag.hpp"
#include "infrastructure/database/entities/row_table.hpp"

#include <string_view>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

class Statement;
class RowReader;

// Field for field the domain record.
using IdTagRow = domain::IdTag;

inline constexpr std::tuple kIdTagTable{
    Column<&IdTagRow::id_tag>{"id_tag"},
    Column<&IdTagRow::parent_id_tag>{"parent_id_tag"},
    Column<&IdTagRow::status>{"status", "IdTagStatus"},
    Column<&IdTagRow::user_id>{"user_id"},
    Column<&IdTagRow::name>{"name"},
    Column<&IdTagRow::expiry_date>{"expiry_date"},
    Column<&IdTagRow::max_active_transactions>{"max_active_transactions"},
    Column<&IdTagRow::is_active>{"is_active"},
    Column<&IdTagRow::created_at>{"created_at"},
    Column<&IdTagRow::updated_at>{"updated_at"},
    Column<&IdTagRow::last_used_at>{"last_used_at"},
};

inline constexpr std::string_view kIdTagColumns = column_list<kIdTagTable>;

IdTagRow read_id_tag_row(const SQLite::Statement& statement);
IdTagRow read_id_tag_row(const Statement& statement);
IdTagRow read_id_tag_row(const RowReader& row);
// Every column.
void insert_id_tag_row(SQLite::Database& db, const IdTagRow& row);

}  // namespace velkora::infra::db
