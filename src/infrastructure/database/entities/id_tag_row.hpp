#pragma once
// Row of `id_tags`. The id-tag endpoints use it directly. A stored status that is not one of
// the five names cannot be read: reading it throws and the operation fails as a database
// failure ("unexpected value for IdTagStatus enum: ...").
#include "domain/id_tag/id_tag.hpp"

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

inline constexpr std::string_view kIdTagColumns =
    "id_tag, parent_id_tag, status, user_id, name, expiry_date, max_active_transactions, is_active, created_at, "
    "updated_at, last_used_at";

IdTagRow read_id_tag_row(const SQLite::Statement& statement);
IdTagRow read_id_tag_row(const Statement& statement);
IdTagRow read_id_tag_row(const RowReader& row);
// Every column.
void insert_id_tag_row(SQLite::Database& db, const IdTagRow& row);

}  // namespace velkora::infra::db
