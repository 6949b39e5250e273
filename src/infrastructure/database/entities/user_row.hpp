#pragma once
// Row of `users`. Login, registration, the middleware and the default-admin creation use it
// directly. A stored role that is not "admin", "operator" or "viewer" cannot be read: reading
// it throws and the operation fails as a database failure ("unexpected value for UserRole
// enum: ...").
#include "domain/user/user.hpp"
#include "infrastructure/database/entities/row_table.hpp"

#include <optional>
#include <string_view>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

class Statement;
class RowReader;

// Field for field the domain record.
using UserRow = domain::User;

inline constexpr std::tuple kUserTable{
    Column<&UserRow::id>{"id"},
    Column<&UserRow::username>{"username"},
    Column<&UserRow::email>{"email"},
    Column<&UserRow::password_hash>{"password_hash"},
    Column<&UserRow::role>{"role", "UserRole"},
    Column<&UserRow::is_active>{"is_active"},
    Column<&UserRow::created_at>{"created_at"},
    Column<&UserRow::updated_at>{"updated_at"},
    Column<&UserRow::last_login_at>{"last_login_at"},
    Column<&UserRow::credentials_changed_at>{"credentials_changed_at"},
    Column<&UserRow::credentials_generation>{"credentials_generation"},
};

inline constexpr std::string_view kUserColumns = column_list<kUserTable>;

UserRow read_user_row(const SQLite::Statement& statement);
UserRow read_user_row(const Statement& statement);
UserRow read_user_row(const RowReader& row);
// Every column. A taken username or email throws SQLite's UNIQUE constraint error.
void insert_user_row(SQLite::Database& db, const UserRow& row);

std::optional<UserRow> find_user_row_by_id(SQLite::Database& db, std::string_view id);
// Login: the first row whose username or email equals `name` (either may be given).
std::optional<UserRow> find_user_row_by_login(SQLite::Database& db, std::string_view name);
// Registration's duplicate check: a row with this username or with this email.
bool user_name_or_email_taken(SQLite::Database& db, std::string_view username, std::string_view email);
// Sets last_login_at only (updated_at stays).
void stamp_user_last_login(SQLite::Database& db, std::string_view id, shared::UtcTime when);
// Sets password_hash, updated_at and credentials_changed_at, raises credentials_generation; false
// when the row is gone.
bool replace_user_password_hash(SQLite::Database& db, std::string_view id, std::string_view password_hash,
                                shared::UtcTime when);

}  // namespace velkora::infra::db
