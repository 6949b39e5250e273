// The SQL of the id-tag operations.
#include "infrastructure/database/sql/id_tags.hpp"

#include "infrastructure/database/entities/id_tag_row.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/sql/db_call.hpp"
#include "infrastructure/database/sql/bind.hpp"
#include "infrastructure/database/sql/bind_all.hpp"
#include "infrastructure/database/statement.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <functional>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::IdTag;
using domain::IdTagStatus;

namespace {

namespace tag_ops = domain::storage::id_tags;

std::optional<IdTagRow> find_tag_row(SQLite::Database& db, const std::string& id_tag) {
    static const std::string sql = fmt::format("SELECT {} FROM id_tags WHERE id_tag = ?", kIdTagColumns);
    auto st = prepare(db, sql);
    st.bind_all(id_tag);
    if (!st.step()) return std::nullopt;
    return read_id_tag_row(st);
}

// What a stored tag answers now: Invalid when inactive, Expired once its expiry has passed (an
// expiry equal to now is not expired), else its stored status.
IdTagStatus effective_status(IdTagStatus stored, bool is_active, const std::optional<shared::UtcTime>& expiry_date,
                             shared::UtcTime now) {
    if (!is_active) return IdTagStatus::Invalid;
    if (expiry_date && *expiry_date < now) return IdTagStatus::Expired;
    return stored;
}

// What the tag answers now; none for an unknown tag. Reads only the columns that decide it.
std::optional<IdTagStatus> stored_status(SQLite::Database& db, const std::string& id_tag, shared::UtcTime now) {
    auto st = prepare(db, "SELECT status, is_active, expiry_date FROM id_tags WHERE id_tag = ?");
    st.bind_all(id_tag);
    if (!st.step()) return std::nullopt;
    const RowReader r(st);
    const std::string status = r.text("status");
    const auto parsed = domain::parse_id_tag_status(status);
    if (!parsed) throw RowDecodeError(fmt::format("unexpected value for IdTagStatus enum: {}", status));
    const auto expiry_date = r.opt_time("expiry_date");
    return effective_status(*parsed, r.boolean("is_active"), expiry_date, now);
}

// Best effort: a failed write never changes an authorization already decided.
void record_use(SQLite::Database& db, const std::string& id_tag, std::string_view now) noexcept {
    try {
        auto st = prepare(db, "UPDATE id_tags SET last_used_at = ? WHERE id_tag = ?");
        st.bind_all(now, id_tag);
        st.exec();
    } catch (const std::exception&) {
    }
}

// Stamps a tag that is Accepted, active and never expires, the usual one, in one statement; false
// for any other (or a failed write), which the full check then reads.
bool stamp_plain_accepted(SQLite::Database& db, const std::string& id_tag, std::string_view now) noexcept {
    try {
        auto st = prepare(db,
                          "UPDATE id_tags SET last_used_at = ? WHERE id_tag = ? AND status = 'Accepted' "
                          "AND is_active = 1 AND expiry_date IS NULL");
        st.bind_all(now, id_tag);
        return st.exec() == 1;
    } catch (const std::exception&) {
        return false;
    }
}

// None for an unknown tag; an Accepted tag gets its use stamped.
std::optional<IdTagStatus> authorize_id_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check) {
    if (stamp_plain_accepted(db, id_tag, check.now_text)) return IdTagStatus::Accepted;
    const auto status = stored_status(db, id_tag, check.now);
    if (status == IdTagStatus::Accepted) record_use(db, id_tag, check.now_text);
    return status;
}

// A new active, Accepted tag (a tag that exists already fails).
void insert_accepted_id_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check) {
    auto st = prepare(db,
                      "INSERT INTO id_tags (id_tag, parent_id_tag, status, user_id, name, expiry_date, "
                      "max_active_transactions, is_active, created_at, updated_at, last_used_at) "
                      "VALUES (?, NULL, 'Accepted', NULL, NULL, NULL, NULL, 1, ?, ?, NULL)");
    st.bind_all(id_tag, check.now_text, check.now_text);
    st.exec();
}

// Column conditions and their values; only fixed column names reach the SQL text.
struct TagConditions {
    std::string clause;
    std::vector<std::function<void(SQLite::Statement&, int)>> binders;

    template <class T>
    void add(std::string_view column, T value) {
        clause += clause.empty() ? " WHERE " : " AND ";
        clause += fmt::format("{} = ?", column);
        binders.emplace_back([v = std::move(value)](SQLite::Statement& st, int index) { bind_value(st, index, v); });
    }
    int bind(SQLite::Statement& st) const {
        int index = 0;
        for (const auto& b : binders) b(st, ++index);
        return index;
    }
};

TagConditions tag_conditions(const domain::IdTagFilter& filter) {
    TagConditions where;
    if (filter.status) where.add("status", std::string(domain::to_string(*filter.status)));
    if (filter.is_active) where.add("is_active", *filter.is_active);
    if (filter.user_id) where.add("user_id", *filter.user_id);
    return where;
}

domain::IdTagPage select_tag_page(SQLite::Database& c, const domain::IdTagFilter& filter, std::uint32_t page,
                                  std::uint32_t page_size) {
    const TagConditions where = tag_conditions(filter);
    domain::IdTagPage out;
    {
        SQLite::Statement count(c, "SELECT count(*) FROM id_tags" + where.clause);
        where.bind(count);
        count.executeStep();
        out.total = static_cast<std::uint64_t>(count.getColumn(0).getInt64());
    }
    SQLite::Statement st(c, fmt::format("SELECT {} FROM id_tags{} ORDER BY created_at DESC LIMIT ? OFFSET ?",
                                        kIdTagColumns, where.clause));
    const int last = where.bind(st);
    const auto offset = static_cast<std::int64_t>(page - 1) * static_cast<std::int64_t>(page_size);
    st.bind(last + 1, static_cast<std::int64_t>(page_size));
    st.bind(last + 2, offset);
    while (st.executeStep()) out.rows.push_back(read_id_tag_row(st));
    return out;
}

std::optional<IdTag> select_tag(SQLite::Database& c, const std::string& id_tag) {
    static const std::string sql = fmt::format("SELECT {} FROM id_tags WHERE id_tag = ?", kIdTagColumns);
    SQLite::Statement st(c, sql);
    bind_all(st, id_tag);
    if (!st.executeStep()) return std::nullopt;
    return read_id_tag_row(st);
}

// One UPDATE by key of `updated_at` and the changed columns, its text and values made before the
// job that runs it.
struct TagChangeStatement {
    std::string sql;
    std::vector<std::function<void(SQLite::Statement&, int)>> binders;

    // False when no row has the key.
    bool run(SQLite::Database& c) const {
        SQLite::Statement st(c, sql);
        int index = 0;
        for (const auto& b : binders) b(st, ++index);
        return st.exec() == 1;
    }
};

TagChangeStatement tag_change_statement(const std::string& id_tag, const domain::IdTagChange& change,
                                        shared::UtcTime updated_at) {
    std::string set = "updated_at = ?";
    TagChangeStatement out;
    out.binders.emplace_back([updated_at](SQLite::Statement& st, int i) { bind_value(st, i, updated_at); });
    auto column = [&](std::string_view name, const auto& value) {
        if (!value) return;
        set += fmt::format(", {} = ?", name);
        out.binders.emplace_back([v = *value](SQLite::Statement& st, int i) { bind_value(st, i, v); });
    };
    column("parent_id_tag", change.parent_id_tag);
    if (change.status) column("status", std::optional<std::string>(domain::to_string(*change.status)));
    column("user_id", change.user_id);
    column("name", change.name);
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

domain::SessionTagCheck check_session_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check) {
    const auto status = authorize_id_tag(db, id_tag, check);
    if (status == IdTagStatus::Accepted) return {.accepted = true};
    // A stored tag that is not valid now is refused; only an unknown one is added.
    if (status) return {.accepted = false, .registration_tried = true};
    insert_accepted_id_tag(db, id_tag, check);
    return {.accepted = true, .registration_tried = true};
}

void bind_id_tag_sql(domain::storage::Store& store, const DbConnection& db) {
    // A read, then (for an Accepted tag only) a writer job: bound as a coroutine of its own.
    store.bind<tag_ops::GetAuthStatus>([db](tag_ops::GetAuthStatus op) -> AsyncResult<std::optional<IdTagStatus>> {
        if (op.id_tag.empty()) co_return std::nullopt;
        const IdTagCheck check{shared::utc_now()};
        // The lookup runs on a read connection; the writer only stamps the use of an accepted
        // tag, and the answer waits for that commit.
        auto status = co_await db_read(db, [&](SQLite::Database& c) { return stored_status(c, op.id_tag, check.now); });
        if (!status || *status != IdTagStatus::Accepted) co_return status;
        auto stamped = co_await db_call(db, [&](SQLite::Database& c) { record_use(c, op.id_tag, check.now_text); });
        if (!stamped) co_return shared::fail(std::move(stamped.error()));
        co_return status;
    });

    store.bind<tag_ops::FindParent>([db](tag_ops::FindParent op) -> AsyncResult<std::optional<std::string>> {
        if (op.id_tag.empty()) co_return std::nullopt;
        co_return co_await db_read(db, [&](SQLite::Database& c) -> std::optional<std::string> {
            auto row = find_tag_row(c, op.id_tag);
            if (!row) return std::nullopt;
            return std::move(row->parent_id_tag);
        });
    });

    // The check time is taken before the job, as the session start's own check takes it.
    store.bind<tag_ops::CheckSessionTag>([db](tag_ops::CheckSessionTag op) -> AsyncResult<domain::SessionTagCheck> {
        const IdTagCheck check{shared::utc_now()};
        co_return co_await db_call(db, [&](SQLite::Database& c) { return check_session_tag(c, op.id_tag, check); });
    });

    bind_sql<tag_ops::List>(store, db, [](SQLite::Database& c, const tag_ops::List& op) {
        return select_tag_page(c, op.filter, op.page, op.page_size);
    });

    bind_sql<tag_ops::Find>(store, db,
                            [](SQLite::Database& c, const tag_ops::Find& op) { return select_tag(c, op.id_tag); });

    // The existence check and the insert in one transaction: a concurrent create of the same tag
    // cannot slip between them.
    bind_sql<tag_ops::Create>(store, db, [](SQLite::Database& c, const tag_ops::Create& op) -> std::optional<IdTag> {
        if (select_tag(c, op.tag.id_tag)) return std::nullopt;
        insert_id_tag_row(c, op.tag);
        return select_tag(c, op.tag.id_tag);
    });

    // The statement is made before the job that runs it.
    store.bind<tag_ops::Change>([db](tag_ops::Change op) -> AsyncResult<std::optional<IdTag>> {
        const TagChangeStatement statement = tag_change_statement(op.id_tag, op.change, op.updated_at);
        co_return co_await db_transaction(db, [&](SQLite::Database& c) -> std::optional<IdTag> {
            if (!statement.run(c)) return std::nullopt;
            return select_tag(c, op.id_tag);
        });
    });

    bind_sql<tag_ops::Remove>(store, db, [](SQLite::Database& c, const tag_ops::Remove& op) {
        SQLite::Statement st(c, "DELETE FROM id_tags WHERE id_tag = ?");
        bind_all(st, op.id_tag);
        return st.exec() == 1;
    });
}

}  // namespace velkora::infra::db
