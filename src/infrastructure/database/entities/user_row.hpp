#pragma once
// Row of `users`. A stored role that is not "admin", "operator" or "viewer" cannot be read: reading
// it throws and the operation fails as a database failure ("unexpected value for UserRole
// enum: ...").
#include "domain/user/user.hpp"
#include "infrastructure/database/entities/row_table.hpp"

#include <string_view>

namespace SQLite {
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

}  // namespace velkora::infra::db
