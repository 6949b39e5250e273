// The SQL of the account operations.
#include "domain/storage/users.hpp"
#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/entities/user_row.hpp"
#include "infrastructure/database/sql/db_call.hpp"
#include "infrastructure/database/sql/bind.hpp"
#include "infrastructure/database/sql/bind_all.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Its own namespace: the folder is built as one unit with the other aggregates' SQL.
namespace velkora::infra::db::user_sql {

namespace {

namespace ops = domain::storage::users;
using domain::User;
using shared::DomainError;
using shared::Result;

constexpr std::uint32_t kDefaultPageSize = 20;
constexpr std::uint32_t kMaxPageSize = 100;

DomainError taken() { return DomainError::conflict(std::string(ops::kTakenText)); }

// A unique violation is reported as the taken name or address, anything else as a database failure.
template <class T>
Result<T> duplicate_as_taken(Result<T> outcome) {
    if (!outcome && outcome.error().storage_fault() == DomainError::StorageFault::duplicate)
        return shared::fail(taken());
    return outcome;
}

// The LIKE pattern that finds `text` anywhere, with its %, _ and the escape character itself
// escaped by '\' (use with ESCAPE '\').
std::string contains_pattern(std::string_view text) {
    // A search for 50%_a becomes %50\%\_a%, so the typed signs match literally and only the outer
    // two % act as wildcards.
    std::string out = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

// Fixed SQL for each recognised sort field; anything else is newest first.
std::string_view order_clause(const std::optional<std::string>& sort_by) {
    // The requested field is only compared, never pasted into the SQL text. An absent sort_by
    // equals none of the names and falls through to the default order.
    if (sort_by == "role") return "ORDER BY role ASC";
    if (sort_by == "email") return "ORDER BY email ASC";
    if (sort_by == "username") return "ORDER BY username ASC";
    return "ORDER BY created_at DESC";
}

// Each text is formatted once, on the first call, and kept in a static, so the returned reference
// stays valid for the rest of the program.
const std::string& find_sql(ops::By by) {
    static const std::string by_id = fmt::format("SELECT {} FROM users WHERE id = ?", kUserColumns);
    static const std::string by_username = fmt::format("SELECT {} FROM users WHERE username = ?", kUserColumns);
    static const std::string by_email = fmt::format("SELECT {} FROM users WHERE email = ?", kUserColumns);
    // The numbered ?1 lets one bound value be tested against both columns. LIMIT 1 is needed
    // because the value could be one user's username and another user's email.
    static const std::string by_login =
        fmt::format("SELECT {} FROM users WHERE username = ?1 OR email = ?1 LIMIT 1", kUserColumns);
    switch (by) {
        case ops::By::username: return by_username;
        case ops::By::email: return by_email;
        case ops::By::login: return by_login;
        // The id case leaves the switch and shares the final return, which also gives a value
        // outside the listed cases a defined result.
        case ops::By::id: break;
    }
    return by_id;
}

// True when either value is in use, even if the two belong to different users. One matching row
// settles it, hence LIMIT 1.
bool name_or_email_taken(SQLite::Database& db, std::string_view username, std::string_view email) {
    auto st = prepare(db, "SELECT 1 FROM users WHERE username = ? OR email = ? LIMIT 1");
    st.bind_all(username, email);
    return st.step();
}

// Every column. A taken username or email throws SQLite's UNIQUE constraint error.
void insert_user(SQLite::Database& db, const User& user) {
    static const std::string sql = insert_sql<kUserTable>("users");
    insert_row<kUserTable>(db, sql, user);
}

domain::UserPage list_users(SQLite::Database& db, const domain::GetUserDto& query) {
    // A missing page or page 0 becomes 1, which keeps the offset computed below from going
    // negative.
    const std::uint32_t page = std::max<std::uint32_t>(query.page.value_or(1), 1);
    // The lower bound of 1 also protects the page-count division below. A requested size of 0
    // gives 1, 500 gives 100, and none gives 20.
    const std::uint32_t limit = std::clamp<std::uint32_t>(query.page_size.value_or(kDefaultPageSize), 1, kMaxPageSize);

    // One fixed statement text; an absent filter binds NULL and matches every row.
    constexpr std::string_view where =
        "WHERE (?1 IS NULL OR username LIKE ?1 ESCAPE '\\' OR email LIKE ?1 ESCAPE '\\') "
        "AND (?2 IS NULL OR role = ?2)";
    std::optional<std::string> pattern;
    if (query.search) pattern = contains_pattern(*query.search);
    std::optional<std::string> role;
    if (query.role) role = std::string(domain::to_string(*query.role));

    domain::UserPage out;
    out.page = page;
    out.limit = limit;
    // The count uses the same WHERE text and the same first two bindings as the page query, so
    // total describes the filtered list. COUNT yields one row even when nothing matches.
    auto count = prepare(db, fmt::format("SELECT COUNT(*) AS total FROM users {}", where));
    count.bind_all(pattern, role);
    count.step();
    out.total = static_cast<std::uint64_t>(RowReader(count).i64("total"));

    auto fetch = prepare(db, fmt::format("SELECT {} FROM users {} {} LIMIT ?3 OFFSET ?4", kUserColumns, where,
                                         order_clause(query.sort_by)));
    // Page 3 with a limit of 20 skips (3 - 1) * 20 = 40 rows. Both factors are widened to 64 bits
    // first, since a large page number times the limit would not fit in 32.
    fetch.bind_all(pattern, role, static_cast<std::int64_t>(limit),
                   (static_cast<std::int64_t>(page) - 1) * static_cast<std::int64_t>(limit));
    while (fetch.step()) out.items.push_back(read_user_row(fetch));

    // Rounding up counts a partly filled last page: 41 users at 20 per page give 3 pages, and 0
    // users give 0.
    const double pages = std::ceil(static_cast<double>(out.total) / static_cast<double>(limit));
    // The cap comes before the cast because converting a double beyond the range of uint32_t is
    // undefined behaviour.
    out.total_pages =
        static_cast<std::uint32_t>(std::min(pages, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
    return out;
}

}  // namespace

// Operations that need nothing but their SQL go through bind_sql. Insert, InsertFirstAdmin and
// Update are written out as coroutines because they choose their own error wording.
void bind(domain::storage::Store& store, const DbConnection& db) {
    bind_sql<ops::Find>(store, db, [](SQLite::Database& c, const ops::Find& op) -> std::optional<User> {
        auto st = prepare(c, find_sql(op.by));
        st.bind_all(op.value);
        if (!st.step()) return std::nullopt;
        return read_user_row(st);
    });

    bind_sql<ops::NameOrEmailTaken>(store, db, [](SQLite::Database& c, const ops::NameOrEmailTaken& op) {
        return name_or_email_taken(c, op.username, op.email);
    });

    // The closure copies db because it outlives this call to bind. op is taken by value, so it
    // lives in the coroutine frame and the references held by work stay valid across the co_await.
    store.bind<ops::Insert>([db](ops::Insert op) -> domain::AsyncResult<void> {
        auto work = [&](SQLite::Database& c) -> Result<void> {
            // The early check and the constraint failure handled after the await both end in the
            // same conflict error, so the caller cannot tell which one refused the name.
            if (name_or_email_taken(c, op.user.username, op.user.email)) return shared::fail(taken());
            insert_user(c, op.user);
            return {};
        };
        // A registration that won the race past the check is refused by the table's unique columns.
        auto inserted = co_await db_call(db, work);
        co_return duplicate_as_taken(std::move(inserted));
    });

    store.bind<ops::InsertFirstAdmin>([db](ops::InsertFirstAdmin op) -> domain::AsyncResult<void> {
        // There is no prior check and no duplicate_as_taken here, so a clash with an existing user
        // is not turned into the taken conflict.
        auto work = [&](SQLite::Database& c) { insert_user(c, op.user); };
        // Worded as an execution error: the start's log line has always shown it so.
        co_return detail::to_domain(co_await db.run(work, DbErrorKind::execution));
    });

    bind_sql<ops::Count>(store, db, [](SQLite::Database& c, const ops::Count&) {
        return c.execAndGet("SELECT COUNT(*) FROM users").getInt64();
    });

    bind_sql<ops::AdminPasswordHashes>(store, db, [](SQLite::Database& c, const ops::AdminPasswordHashes& op) {
        // Several hashes can come back, as one admin may match by username and another by email.
        // With no matching admin the vector is empty.
        SQLite::Statement st(c, "SELECT password_hash FROM users WHERE role = 'admin' AND (username = ? OR email = ?)");
        st.bind(1, op.username);
        st.bind(2, op.email);
        std::vector<std::string> out;
        while (st.executeStep()) out.push_back(st.getColumn(0).getString());
        return out;
    });

    bind_sql<ops::StampLastLogin>(store, db, [](SQLite::Database& c, const ops::StampLastLogin& op) {
        // The changed-row count is ignored, so an unknown id alters nothing and is not reported.
        // updated_at is left alone.
        auto st = prepare(c, "UPDATE users SET last_login_at = ? WHERE id = ?");
        st.bind_all(op.when, op.id);
        st.exec();
    });

    bind_sql<ops::ReplacePasswordHash>(store, db, [](SQLite::Database& c, const ops::ReplacePasswordHash& op) {
        // Reusing ?2 gives both time columns the same instant. The generation is incremented from
        // the stored value inside the statement, so no earlier read of it is needed.
        auto st = prepare(c, "UPDATE users SET password_hash = ?1, updated_at = ?2, credentials_changed_at = ?2, "
                             "credentials_generation = credentials_generation + 1 WHERE id = ?3");
        st.bind_all(op.password_hash, op.when, op.id);
        // False means that no user has this id.
        return st.exec() > 0;
    });

    bind_sql<ops::List>(store, db,
                        [](SQLite::Database& c, const ops::List& op) { return list_users(c, op.query); });

    store.bind<ops::Update>([db](ops::Update op) -> domain::AsyncResult<std::optional<User>> {
        std::optional<std::string_view> role;
        if (op.change.role) role = domain::to_string(*op.change.role);
        // Taken once, so updated_at and, when the account is disabled, credentials_changed_at hold
        // the same text.
        const std::string now = shared::format_rfc3339(shared::utc_now());
        auto work = [&](SQLite::Database& c) -> std::optional<User> {
            // One statement: a missing row simply returns nothing. Disabling voids the tokens issued so far.
            static const std::string sql = fmt::format(
                "UPDATE users SET username = COALESCE(?1, username), email = COALESCE(?2, email), "
                "role = COALESCE(?3, role), is_active = COALESCE(?4, is_active), updated_at = ?5, "
                "credentials_changed_at = CASE WHEN ?4 = 0 THEN ?5 ELSE credentials_changed_at END, "
                "credentials_generation = credentials_generation + (CASE WHEN ?4 = 0 THEN 1 ELSE 0 END) "
                "WHERE id = ?6 RETURNING {}",
                kUserColumns);
            auto st = prepare(c, sql);
            // The order must follow ?1 to ?6. An absent field binds NULL and COALESCE keeps the
            // stored value. With is_active absent, ?4 = 0 is NULL, so CASE takes its ELSE branch.
            // Setting it to false moves a generation of 4 to 5, while true leaves it at 4. A
            // change with no fields still moves updated_at.
            st.bind_all(op.change.username, op.change.email, role, op.change.is_active, now, op.id);
            // This step performs the update, and the row it returns already holds the new values.
            if (!st.step()) return std::nullopt;
            return read_user_row(st);
        };
        auto updated = co_await db_call(db, work);
        // Nothing is checked beforehand, so a rename onto another user's username or email
        // surfaces as a constraint failure and is reworded here.
        co_return duplicate_as_taken(std::move(updated));
    });

    bind_sql<ops::Delete>(store, db, [](SQLite::Database& c, const ops::Delete& op) -> Result<void> {
        auto st = prepare(c, "DELETE FROM users WHERE id = ?");
        st.bind_all(op.id);
        // An unknown id deletes nothing, and the count of zero is what leads to the not-found
        // error.
        return one_row_changed(st.exec(), DomainError::not_found("User", "id", op.id));
    });
}

}  // namespace velkora::infra::db::user_sql

namespace velkora::infra::db {

void bind_user_sql(domain::storage::Store& store, const DbConnection& db) { user_sql::bind(store, db); }

}  // namespace velkora::infra::db
