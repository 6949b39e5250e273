/*
 * Lists, finds, creates, changes and deletes id tags with SQL put together from the columns a
 * request really uses. Filters and changes are collected as SQL text plus a list of binders, one
 * per placeholder in the same order, and replayed on the prepared statement. Reads go through
 * db_read. Create and update run in a transaction and read the row back, so the caller gets what
 * was stored.
 */
#include "infrastructure/database/repositories/id_tag_catalog.hpp"

#include "infrastructure/database/entities/id_tag_row.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/repositories/db_call.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <functional>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::IdTag;

namespace {

// Column conditions and their values; only fixed column names reach the SQL text.
struct Where {
    // Empty when there is no filter, which makes the query cover the whole table.
    std::string clause;
    // The n-th binder fills the n-th placeholder of `clause`; `add` extends both together to keep
    // them in step.
    std::vector<std::function<void(SQLite::Statement&, int)>> binders;

    template <class T>
    void add(std::string_view column, T value) {
        clause += clause.empty() ? " WHERE " : " AND ";
        clause += fmt::format("{} = ?", column);
        // The binder owns its value, so it stays usable after the filter is gone and can run on
        // several statements.
        binders.emplace_back([v = std::move(value)](SQLite::Statement& st, int index) { bind_value(st, index, v); });
    }
    // SQLite numbers parameters from 1, hence the increment before use. Answers the last index
    // used, 0 without conditions, so that the caller can bind what follows.
    int bind(SQLite::Statement& st) const {
        int index = 0;
        for (const auto& b : binders) b(st, ++index);
        return index;
    }
};

// Conditions combine with AND, and an unset filter field adds none.
Where where_of(const domain::IdTagFilter& filter) {
    Where where;
    if (filter.status) where.add("status", std::string(domain::to_string(*filter.status)));
    if (filter.is_active) where.add("is_active", *filter.is_active);
    if (filter.user_id) where.add("user_id", *filter.user_id);
    return where;
}

domain::IdTagPage select_page(SQLite::Database& c, const domain::IdTagFilter& filter, std::uint32_t page,
                              std::uint32_t page_size) {
    const Where where = where_of(filter);
    domain::IdTagPage out;
    {
        // The count uses the same conditions as the page but no LIMIT, so the total covers all
        // matching rows.
        SQLite::Statement count(c, "SELECT count(*) FROM id_tags" + where.clause);
        where.bind(count);
        count.executeStep();
        out.total = static_cast<std::uint64_t>(count.getColumn(0).getInt64());
    }
    SQLite::Statement st(c, fmt::format("SELECT {} FROM id_tags{} ORDER BY created_at DESC LIMIT ? OFFSET ?",
                                        kIdTagColumns, where.clause));
    // With status and user_id set, the conditions take parameters 1 and 2, so LIMIT is 3 and
    // OFFSET is 4.
    const int last = where.bind(st);
    // Pages count from 1, and `page` must be at least 1. Page 3 with size 20 skips (3 - 1) * 20 =
    // 40 rows. Both factors are widened first, since a 32-bit product could wrap.
    const auto offset = static_cast<std::int64_t>(page - 1) * static_cast<std::int64_t>(page_size);
    st.bind(last + 1, static_cast<std::int64_t>(page_size));
    st.bind(last + 2, offset);
    while (st.executeStep()) out.rows.push_back(read_id_tag_row(st));
    return out;
}

std::optional<IdTag> select_one(SQLite::Database& c, const std::string& id_tag) {
    static const std::string sql = fmt::format("SELECT {} FROM id_tags WHERE id_tag = ?", kIdTagColumns);
    SQLite::Statement st(c, sql);
    bind_all(st, id_tag);
    if (!st.executeStep()) return std::nullopt;
    return read_id_tag_row(st);
}

// One UPDATE by key of `updated_at` and the changed columns, its text and values made before the
// job that runs it.
struct ChangeStatement {
    std::string sql;
    std::vector<std::function<void(SQLite::Statement&, int)>> binders;

    // False when no row has the key.
    bool run(SQLite::Database& c) const {
        SQLite::Statement st(c, sql);
        int index = 0;
        for (const auto& b : binders) b(st, ++index);
        // SQLite counts a matched row as changed even when the new values equal the old ones, so a
        // change without effect still answers true.
        return st.exec() == 1;
    }
};

// A change of name and is_active gives "SET updated_at = ?, name = ?, is_active = ? WHERE id_tag =
// ?" and four binders. The binders must be added in the order of the placeholders: time first, key
// last.
ChangeStatement change_statement(const std::string& id_tag, const domain::IdTagChange& change,
                                 shared::UtcTime updated_at) {
    std::string set = "updated_at = ?";
    ChangeStatement out;
    out.binders.emplace_back([updated_at](SQLite::Statement& st, int i) { bind_value(st, i, updated_at); });
    // An absent value adds neither text nor binder, which leaves the stored column untouched.
    auto column = [&](std::string_view name, const auto& value) {
        if (!value) return;
        set += fmt::format(", {} = ?", name);
        out.binders.emplace_back([v = *value](SQLite::Statement& st, int i) { bind_value(st, i, v); });
    };
    column("parent_id_tag", change.parent_id_tag);
    // Status is stored as its text. It is wrapped in an optional because `column` tests and
    // dereferences its argument.
    if (change.status) column("status", std::optional<std::string>(domain::to_string(*change.status)));
    column("user_id", change.user_id);
    column("name", change.name);
    // Clearing wins over a new expiry date given in the same change. NULL is written into the
    // text, so it needs no binder.
    if (change.clear_expiry_date)
        set += ", expiry_date = NULL";
    else
        column("expiry_date", change.expiry_date);
    column("max_active_transactions", change.max_active_transactions);
    column("is_active", change.is_active);

    out.sql = fmt::format("UPDATE id_tags SET {} WHERE id_tag = ?", set);
    out.binders.emplace_back([id_tag](SQLite::Statement& st, int i) { bind_value(st, i, id_tag); });
    return out;
}

}  // namespace

AsyncResult<domain::IdTagPage> DbIdTagCatalog::list(domain::IdTagFilter filter, std::uint32_t page,
                                                    std::uint32_t page_size) {
    co_return co_await db_read(db_, [&](SQLite::Database& c) { return select_page(c, filter, page, page_size); });
}

AsyncResult<std::optional<IdTag>> DbIdTagCatalog::find(std::string id_tag) {
    co_return co_await db_read(db_, [&](SQLite::Database& c) { return select_one(c, id_tag); });
}

AsyncResult<std::optional<IdTag>> DbIdTagCatalog::create(IdTag tag) {
    // The existence check and the insert in one transaction: a concurrent create of the same tag
    // cannot slip between them.
    co_return co_await db_transaction(db_, [&](SQLite::Database& c) -> std::optional<IdTag> {
        // An empty answer means that the tag exists already; the stored row is left alone.
        if (select_one(c, tag.id_tag)) return std::nullopt;
        insert_id_tag_row(c, tag);
        return select_one(c, tag.id_tag);
    });
}

AsyncResult<std::optional<IdTag>> DbIdTagCatalog::update(std::string id_tag, domain::IdTagChange change,
                                                         shared::UtcTime updated_at) {
    // Built before the job, so the transaction spends its time only on running statements.
    const ChangeStatement statement = change_statement(id_tag, change, updated_at);
    co_return co_await db_transaction(db_, [&](SQLite::Database& c) -> std::optional<IdTag> {
        // No row has this key, so the answer is empty and nothing was written.
        if (!statement.run(c)) return std::nullopt;
        return select_one(c, id_tag);
    });
}

AsyncResult<bool> DbIdTagCatalog::remove(std::string id_tag) {
    co_return co_await db_call(db_, [&](SQLite::Database& c) {
        SQLite::Statement st(c, "DELETE FROM id_tags WHERE id_tag = ?");
        bind_all(st, id_tag);
        // False tells the caller that there was no such tag to delete.
        return st.exec() == 1;
    });
}

}  // namespace velkora::infra::db
