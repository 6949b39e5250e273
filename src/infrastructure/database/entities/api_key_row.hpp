#pragma once
// Row of `api_keys`. The plain key is never stored: only its SHA-256 hex digest (`key_hash`); the
// scopes are kept as a JSON array of their names.
#include "domain/api_key/api_key.hpp"
#include "infrastructure/database/entities/row_table.hpp"

#include <string_view>

namespace SQLite {
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

class Statement;
class RowReader;

// Field for field the domain record.
using ApiKeyRow = domain::ApiKey;

inline constexpr std::tuple kApiKeyTable{
    Column<&ApiKeyRow::id>{"id"},
    Column<&ApiKeyRow::name>{"name"},
    Column<&ApiKeyRow::key_hash>{"key_hash"},
    Column<&ApiKeyRow::prefix>{"prefix"},
    Column<&ApiKeyRow::user_id>{"user_id"},
    Column<&ApiKeyRow::scopes>{"scopes"},
    Column<&ApiKeyRow::is_active>{"is_active"},
    Column<&ApiKeyRow::created_at>{"created_at"},
    Column<&ApiKeyRow::expires_at>{"expires_at"},
    Column<&ApiKeyRow::last_used_at>{"last_used_at"},
};

inline constexpr std::string_view kApiKeyColumns = column_list<kApiKeyTable>;

ApiKeyRow read_api_key_row(const SQLite::Statement& statement);
ApiKeyRow read_api_key_row(const Statement& statement);
ApiKeyRow read_api_key_row(const RowReader& row);

}  // namespace velkora::infra::db
