#pragma once
// Row of `api_keys` and the statements the API-key endpoints and the authentication middleware
// issue on it. The plain key is never stored: only its SHA-256 hex digest (`key_hash`). Every
// function runs inside DbConnection::run and throws on failure like any statement there.
#include "infrastructure/database/entities/row_table.hpp"
#include "shared/time/rfc3339.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

class Statement;
class RowReader;

struct ApiKeyRow {
    std::string id;  // UUID v4
    std::string name;
    std::string key_hash;  // 64 lower-case hex digits
    std::string prefix;    // display form
    std::optional<std::string> user_id;
    std::string scopes = "[]";  // JSON array of strings
    bool is_active = true;      // false once revoked
    shared::UtcTime created_at{};
    std::optional<shared::UtcTime> expires_at;  // authenticates while now <= expires_at
    std::optional<shared::UtcTime> last_used_at;
};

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

// The compact JSON array text of the scope names: ["read","write"].
std::string scopes_to_json(const std::vector<std::string>& scopes);
// The scope names of a stored text; a text that is not a JSON array of strings has none.
std::vector<std::string> scopes_from_json(std::string_view stored);

// create: every column as given.
void insert_api_key_row(SQLite::Database& db, const ApiKeyRow& row);
// list: the owner's keys, revoked ones included, in the database's order.
std::vector<ApiKeyRow> find_api_keys_by_user(SQLite::Database& db, std::string_view user_id);
// revoke: deactivates the key only when it belongs to `user_id`; false when no such key.
bool deactivate_api_key(SQLite::Database& db, std::string_view id, std::string_view user_id);
// authentication: the first active key with this hash (expiry is the caller's check).
std::optional<ApiKeyRow> find_active_api_key_by_hash(SQLite::Database& db, std::string_view key_hash);
// after a successful authentication: sets last_used_at only.
void touch_api_key_last_used(SQLite::Database& db, std::string_view id, shared::UtcTime now);

}  // namespace velkora::infra::db
