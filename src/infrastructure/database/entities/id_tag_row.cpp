#include "infrastructure/database/entities/id_tag_row.hpp"

#include "infrastructure/database/entities/sql_values.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

IdTagRow read_id_tag_row(const SQLite::Statement& statement) { return read_id_tag_row(RowReader(statement)); }
IdTagRow read_id_tag_row(const Statement& statement) { return read_id_tag_row(RowReader(statement)); }

IdTagRow read_id_tag_row(const RowReader& r) {
    const std::string status = r.text("status");
    const auto parsed = domain::parse_id_tag_status(status);
    if (!parsed) throw RowDecodeError(fmt::format("unexpected value for IdTagStatus enum: {}", status));
    return IdTagRow{
        .id_tag = r.text("id_tag"),
        .parent_id_tag = r.opt_text("parent_id_tag"),
        .status = *parsed,
        .user_id = r.opt_text("user_id"),
        .name = r.opt_text("name"),
        .expiry_date = r.opt_time("expiry_date"),
        .max_active_transactions = r.opt_i32("max_active_transactions"),
        .is_active = r.boolean("is_active"),
        .created_at = r.time("created_at"),
        .updated_at = r.time("updated_at"),
        .last_used_at = r.opt_time("last_used_at"),
    };
}

void insert_id_tag_row(SQLite::Database& db, const IdTagRow& row) {
    static const std::string sql =
        fmt::format("INSERT INTO id_tags ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", kIdTagColumns);
    auto st = prepare(db, sql);
    st.bind_all(row.id_tag, row.parent_id_tag, domain::to_string(row.status), row.user_id, row.name,
             row.expiry_date, row.max_active_transactions, row.is_active, row.created_at, row.updated_at,
             row.last_used_at);
    st.exec();
}

}  // namespace velkora::infra::db
