#include "infrastructure/database/entities/user_row.hpp"

#include "infrastructure/database/entities/row_codec.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

UserRow read_user_row(const SQLite::Statement& statement) { return read_user_row(RowReader(statement)); }
UserRow read_user_row(const Statement& statement) { return read_user_row(RowReader(statement)); }

UserRow read_user_row(const RowReader& r) { return read_row<kUserTable, UserRow>(r); }

void insert_user_row(SQLite::Database& db, const UserRow& row) {
    static const std::string sql = insert_sql<kUserTable>("users");
    insert_row<kUserTable>(db, sql, row);
}

namespace {

std::optional<UserRow> first_user(Statement& st) {
    if (!st.step()) return std::nullopt;
    return read_user_row(st);
}

}  // namespace

std::optional<UserRow> find_user_row_by_id(SQLite::Database& db, std::string_view id) {
    auto st = prepare(db, fmt::format("SELECT {} FROM users WHERE id = ?", kUserColumns));
    st.bind_all(id);
    return first_user(st);
}

std::optional<UserRow> find_user_row_by_login(SQLite::Database& db, std::string_view name) {
    auto st = prepare(db, fmt::format("SELECT {} FROM users WHERE username = ?1 OR email = ?1 LIMIT 1", kUserColumns));
    st.bind_all(name);
    return first_user(st);
}

bool user_name_or_email_taken(SQLite::Database& db, std::string_view username, std::string_view email) {
    auto st = prepare(db, "SELECT 1 FROM users WHERE username = ? OR email = ? LIMIT 1");
    st.bind_all(username, email);
    return st.step();
}

void stamp_user_last_login(SQLite::Database& db, std::string_view id, shared::UtcTime when) {
    auto st = prepare(db, "UPDATE users SET last_login_at = ? WHERE id = ?");
    st.bind_all(when, id);
    st.exec();
}

bool replace_user_password_hash(SQLite::Database& db, std::string_view id, std::string_view password_hash,
                                shared::UtcTime when) {
    auto st = prepare(db, "UPDATE users SET password_hash = ?1, updated_at = ?2, credentials_changed_at = ?2, "
                          "credentials_generation = credentials_generation + 1 WHERE id = ?3");
    st.bind_all(password_hash, when, id);
    return st.exec() > 0;
}

}  // namespace velkora::infra::db
