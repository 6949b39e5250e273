/*
 * Builds and runs the SQL for listing, reading, changing and deleting id tags. Where conditions
 * vary, the SQL text and a list of binders grow together, one binder for each placeholder in the
 * same order, so values are bound and never pasted into the text.
 */
#include "interfaces/http/modules/id_tags/queries.hpp"

#include "infrastructure/database/entities/id_tag_row.hpp"
#include "infrastructure/database/entities/sql_values.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <functional>

namespace velkora::http::id_tags {

namespace db = infra::db;

namespace {

// Column conditions and their values; only fixed column names reach the SQL text.
struct Where {
    // Empty without conditions, otherwise starting with a blank and WHERE, so it can be appended
    // straight after the table name.
    std::string clause;
    std::vector<std::function<void(SQLite::Statement&, int)>> binders;

    // Adding status and then is_active gives " WHERE status = ? AND is_active = ?" and two
    // binders. The value is moved into its binder, which makes it independent of the filter.
    template <class T>
    void add(std::string_view column, T value) {
        clause += clause.empty() ? " WHERE " : " AND ";
        clause += fmt::format("{} = ?", column);
        binders.emplace_back([v = std::move(value)](SQLite::Statement& st, int index) { db::bind_value(st, index, v); });
    }
    // SQLite numbers placeholders from 1. The returned index is the last one used, 0 without
    // conditions, so the caller can continue after it.
    int bind(SQLite::Statement& st) const {
        int index = 0;
        for (const auto& b : binders) b(st, ++index);
        return index;
    }
};

Where where_of(const IdTagFilter& filter) {
    Where where;
    if (filter.status) where.add("status", std::string(domain::to_string(*filter.status)));
    if (filter.is_active) where.add("is_active", *filter.is_active);
    if (filter.user_id) where.add("user_id", *filter.user_id);
    return where;
}

}  // namespace

IdTagPage select_id_tags(SQLite::Database& c, const IdTagFilter& filter, std::uint32_t page, std::uint32_t page_size) {
    const Where where = where_of(filter);
    IdTagPage out;
    {
        // Uses the same conditions as the page query but no limit, so the total covers every
        // matching row.
        SQLite::Statement count(c, "SELECT count(*) FROM id_tags" + where.clause);
        where.bind(count);
        // A count without grouping yields exactly one row, hence no test of the result.
        count.executeStep();
        out.total = static_cast<std::uint64_t>(count.getColumn(0).getInt64());
    }
    SQLite::Statement st(c, fmt::format("SELECT {} FROM id_tags{} ORDER BY created_at DESC LIMIT ? OFFSET ?",
                                        db::kIdTagColumns, where.clause));
    const int last = where.bind(st);
    // Page 3 of size 20 skips 40 rows. The page must be at least 1, because 0 would wrap in the
    // unsigned subtraction; widening before the multiplication avoids a 32-bit overflow.
    const auto offset = static_cast<std::int64_t>(page - 1) * static_cast<std::int64_t>(page_size);
    st.bind(last + 1, static_cast<std::int64_t>(page_size));
    st.bind(last + 2, offset);
    while (st.executeStep()) out.rows.push_back(db::read_id_tag_row(st));
    return out;
}

std::optional<domain::IdTag> select_id_tag(SQLite::Database& c, const std::string& id_tag) {
    SQLite::Statement st(c, fmt::format("SELECT {} FROM id_tags WHERE id_tag = ?", db::kIdTagColumns));
    db::bind_all(st, id_tag);
    if (!st.executeStep()) return std::nullopt;
    return db::read_id_tag_row(st);
}

bool write_id_tag_change(SQLite::Database& c, const std::string& id_tag, const IdTagChange& change,
                   shared::UtcTime updated_at) {
    // Starting with updated_at keeps the SET list from ever being empty and lets each further
    // column begin with a comma.
    std::string set = "updated_at = ?";
    std::vector<std::function<void(SQLite::Statement&, int)>> binders;
    binders.emplace_back([updated_at](SQLite::Statement& st, int i) { db::bind_value(st, i, updated_at); });
    auto column = [&](std::string_view name, const auto& value) {
        if (!value) return;
        set += fmt::format(", {} = ?", name);
        binders.emplace_back([v = *value](SQLite::Statement& st, int i) { db::bind_value(st, i, v); });
    };
    column("parent_id_tag", change.parent_id_tag);
    if (change.status) column("status", std::optional<std::string>(domain::to_string(*change.status)));
    column("user_id", change.user_id);
    column("name", change.name);
    // Clearing wins over a new date. NULL is written literally, so no binder is added.
    if (change.clear_expiry_date)
        set += ", expiry_date = NULL";
    else
        column("expiry_date", change.expiry_date);
    column("max_active_transactions", change.max_active_transactions);
    column("is_active", change.is_active);

    SQLite::Statement st(c, fmt::format("UPDATE id_tags SET {} WHERE id_tag = ?", set));
    int index = 0;
    for (const auto& b : binders) b(st, ++index);
    // The key's placeholder follows those of the SET list: with only a name changed, it is number
    // 3.
    st.bind(index + 1, id_tag);
    // SQLite also counts a matched row whose values stay the same, so false means the key was not
    // found.
    return st.exec() == 1;
}

bool delete_id_tag_row(SQLite::Database& c, const std::string& id_tag) {
    SQLite::Statement st(c, "DELETE FROM id_tags WHERE id_tag = ?");
    db::bind_all(st, id_tag);
    return st.exec() == 1;
}

}  // namespace velkora::http::id_tags
