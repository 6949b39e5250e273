#include "infrastructure/database/entities/user_row.hpp"

#include "infrastructure/database/entities/sql_values.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

UserRow read_user_row(const SQLite::Statement& statement) {
    const RowReader r(statement);
    const std::string role = r.text("role");
    const auto parsed = domain::parse_user_role(role);
    if (!parsed) throw RowDecodeError(fmt::format("unexpected value for UserRole enum: {}", role));
    return UserRow{
        .id = r.text("id"),
        .username = r.text("username"),
        .email = r.text("email"),
        .password_hash = r.text("password_hash"),
        .role = *parsed,
        .is_active = r.boolean("is_active"),
        .created_at = r.time("created_at"),
        .updated_at = r.time("updated_at"),
        .last_login_at = r.opt_time("last_login_at"),
    };
}

void insert_user_row(SQLite::Database& db, const UserRow& row) {
    SQLite::Statement st(db, fmt::format("INSERT INTO users ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", kUserColumns));
    bind_all(st, row.id, row.username, row.email, row.password_hash, domain::to_string(row.role), row.is_active,
             row.created_at, row.updated_at, row.last_login_at);
    st.exec();
}

}  // namespace velkora::infra::db
