#pragma once
// Row of `users`. Login, registration, the middleware and the default-admin creation use it
// directly. A stored role that is not "admin", "operator" or "viewer" cannot be read: reading
// it throws and the operation fails as a database failure ("unexpected value for UserRole
// enum: ...").
#include "domain/user/user.hpp"

#include <string_view>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace velkora::infra::db {

// Field for field the domain record.
using UserRow = domain::User;

inline constexpr std::string_view kUserColumns =
    "id, username, email, password_hash, role, is_active, created_at, updated_at, last_login_at";

UserRow read_user_row(const SQLite::Statement& statement);
// Every column. A taken username or email throws SQLite's UNIQUE constraint error.
void insert_user_row(SQLite::Database& db, const UserRow& row);

}  // namespace velkora::infra::db
