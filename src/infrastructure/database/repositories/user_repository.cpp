/*
 * Stores and reads user accounts in SQLite through coroutines that hand a lambda to db_read for
 * lookups and listings or to db_call for writes. The lambdas capture the coroutine's parameters
 * and locals by reference, which works because those are taken by value and each caller awaits the
 * job before its frame ends. Creation hashes the password first and only then queues the insert.
 * Both creation and update leave uniqueness to the table's constraints and translate a violation
 * afterwards, and the three single-user getters share one query.
 */
#include "infrastructure/database/repositories/user_repository.hpp"

#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/repositories/db_call.hpp"

#include <SQLiteCpp/Database.h>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::User;
using shared::DomainError;
using shared::Result;

namespace {

constexpr std::uint32_t kDefaultPageSize = 20;
constexpr std::uint32_t kMaxPageSize = 100;

// Shared by create and update. The text names neither field because the storage fault doesn't tell
// which one collided.
DomainError duplicate_user() { return DomainError::conflict("Username or email already exists"); }

// A unique violation is reported as the duplicate failure, anything else as a database failure.
template <class T>
Result<T> duplicate_or_database(Result<T> outcome) {
    // Successes and every other error pass through untouched, so callers can wrap any outcome in
    // this.
    if (!outcome && outcome.error().storage_fault() == DomainError::StorageFault::duplicate)
        return shared::fail(duplicate_user());
    return outcome;
}

// Fixed SQL for each recognised sort field; anything else is newest first.
std::string_view order_clause(const std::optional<std::string>& sort_by) {
    // The clause is formatted into the statement text, so the requested field only selects a
    // literal and never reaches the SQL itself. An absent sort_by compares unequal to each name
    // and falls through to the default.
    if (sort_by == "role") return "ORDER BY role ASC";
    if (sort_by == "email") return "ORDER BY email ASC";
    if (sort_by == "username") return "ORDER BY username ASC";
    return "ORDER BY created_at DESC";
}

std::string new_user_id() {
    // One generator per thread: a shared instance would need locking, and a new one per call would
    // be set up again each time.
    thread_local boost::uuids::random_generator generate;
    return boost::uuids::to_string(generate());
}

}  // namespace

std::string contains_pattern(std::string_view text) {
    std::string out = "%";
    for (const char c : text) {
        // The backslash has to be escaped too, or one in the search text would change the meaning
        // of the character after it. For example, 50%_a becomes %50\%\_a%, and empty text becomes
        // %%, which matches any non-NULL value.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

AsyncResult<domain::UserPage> UserRepository::list_users(domain::GetUserDto query) {
    // Pages count from 1, and a requested 0 is read as 1, which keeps the offset below from going
    // negative.
    const std::uint32_t page = std::max<std::uint32_t>(query.page.value_or(1), 1);
    // The lower bound of 1 also protects the division that yields total_pages; a request for 500
    // rows gets 100.
    const std::uint32_t limit = std::clamp<std::uint32_t>(query.page_size.value_or(kDefaultPageSize), 1, kMaxPageSize);

    // One fixed statement text; an absent filter binds NULL and matches every row.
    constexpr std::string_view where =
        "WHERE (?1 IS NULL OR username LIKE ?1 ESCAPE '\\' OR email LIKE ?1 ESCAPE '\\') "
        "AND (?2 IS NULL OR role = ?2)";
    std::optional<std::string> pattern;
    if (query.search) pattern = contains_pattern(*query.search);
    std::optional<std::string> role;
    if (query.role) role = std::string(domain::to_string(*query.role));

    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        domain::UserPage out;
        out.page = page;
        out.limit = limit;
        auto count = prepare(db, fmt::format("SELECT COUNT(*) AS total FROM users {}", where));
        // The numbered parameters let each filter be bound once although the text repeats it. The
        // page query reuses ?1 and ?2 and adds its own ?3 and ?4, so the total and the rows follow
        // the same filters.
        count.bind_all(pattern, role);
        count.step();
        out.total = static_cast<std::uint64_t>(RowReader(count).i64("total"));

        auto fetch = prepare(db, fmt::format("SELECT {} FROM users {} {} LIMIT ?3 OFFSET ?4", kUserColumns, where,
                                                order_clause(query.sort_by)));
        // Page 3 with a limit of 20 skips (3 - 1) * 20 = 40 rows. The product is taken in 64 bits,
        // since a large page number times the limit can exceed 32.
        fetch.bind_all(pattern, role, static_cast<std::int64_t>(limit),
                 (static_cast<std::int64_t>(page) - 1) * static_cast<std::int64_t>(limit));
        while (fetch.step()) out.items.push_back(read_user_row(fetch));

        // A partly filled last page counts: 41 users at 20 a page give 3 pages, and no users give
        // 0.
        const double pages = std::ceil(static_cast<double>(out.total) / static_cast<double>(limit));
        // Capped before the cast, because converting a double beyond the target's range is
        // undefined behaviour.
        out.total_pages = static_cast<std::uint32_t>(
            std::min(pages, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
        return out;
    });
}

AsyncResult<void> UserRepository::create_user(domain::CreateUserDto dto) {
    const auto now = shared::utc_now();
    // The hash stays empty until hashing succeeds, and the row is inserted only after that.
    // dto.password is not moved from here, as the hashing step still reads it.
    User user{.id = new_user_id(),
              .username = std::move(dto.username),
              .email = std::move(dto.email),
              .password_hash = {},
              .role = dto.role.value_or(domain::UserRole::Viewer),
              .is_active = true,
              .created_at = now,
              .updated_at = now,
              .last_login_at = std::nullopt};
    // bcrypt is slow on purpose: it runs on the pool's workers, never on a runtime thread nor
    // inside the writer's job.
    auto hashed = co_await db_.run_unbound([&] { return hash_password_(dto.password); });
    // A hashing failure ends the call before anything is written.
    if (!hashed)
        co_return shared::fail(DomainError::validation(fmt::format("Failed to hash password: {}", hashed.error())));
    user.password_hash = std::move(*hashed);
    auto stored = co_await db_call(db_, [&](SQLite::Database& db) { insert_user_row(db, user); });
    co_return duplicate_or_database(std::move(stored));
}

AsyncResult<void> UserRepository::delete_user(std::string id) {
    co_return co_await db_call(db_, [&](SQLite::Database& db) -> Result<void> {
        auto st = prepare(db, "DELETE FROM users WHERE id = ?");
        st.bind_all(id);
        // DELETE succeeds even when no row matches, so the changed-row count is what reveals an
        // unknown id.
        return one_row_changed(st.exec(), DomainError::not_found("User", "id", id));
    });
}

AsyncResult<std::optional<User>> UserRepository::update_user(std::string id, domain::UpdateUserDto dto) {
    std::optional<std::string_view> role;
    if (dto.role) role = domain::to_string(*dto.role);
    // One text serves both updated_at and credentials_changed_at, so a disabling update stamps
    // them identically.
    const std::string now = shared::format_rfc3339(shared::utc_now());
    auto updated = co_await db_call(db_, [&](SQLite::Database& db) -> std::optional<User> {
        // One statement: a missing row simply returns nothing. Disabling voids the tokens issued so far.
        static const std::string sql = fmt::format(
            "UPDATE users SET username = COALESCE(?1, username), email = COALESCE(?2, email), "
            "role = COALESCE(?3, role), is_active = COALESCE(?4, is_active), updated_at = ?5, "
            "credentials_changed_at = CASE WHEN ?4 = 0 THEN ?5 ELSE credentials_changed_at END, "
            "credentials_generation = credentials_generation + (CASE WHEN ?4 = 0 THEN 1 ELSE 0 END) "
            "WHERE id = ?6 RETURNING {}",
            kUserColumns);
        auto st = prepare(db, sql);
        // An absent field binds NULL and COALESCE keeps the stored value, so this update can't
        // clear a column. An absent is_active also makes ?4 = 0 NULL, which takes the ELSE
        // branches and leaves the credential columns alone. Each update that passes false raises
        // the generation, even for a user already disabled.
        st.bind_all(dto.username, dto.email, role, dto.is_active, now, id);
        // SQLite applies the whole UPDATE during the first step, before it hands out the RETURNING
        // row.
        if (!st.step()) return std::nullopt;
        return read_user_row(st);
    });
    co_return duplicate_or_database(std::move(updated));
}

AsyncResult<std::optional<User>> UserRepository::get_user_by_id(std::string id) {
    co_return co_await find_by("id", std::move(id));
}

AsyncResult<std::optional<User>> UserRepository::get_user_by_email(std::string email) {
    co_return co_await find_by("email", std::move(email));
}

AsyncResult<std::optional<User>> UserRepository::get_user_by_username(std::string username) {
    co_return co_await find_by("username", std::move(username));
}

AsyncResult<std::optional<User>> UserRepository::find_by(std::string_view column, std::string value) {
    // `column` is one of three fixed names above, never input.
    co_return co_await db_read(db_, [&](SQLite::Database& db) -> std::optional<User> {
        // A column name can't be a bound parameter, so it goes into the text while the value is
        // bound.
        auto st = prepare(db, fmt::format("SELECT {} FROM users WHERE {} = ?", kUserColumns, column));
        st.bind_all(value);
        // No match is a successful, empty result rather than an error.
        if (!st.step()) return std::nullopt;
        return read_user_row(st);
    });
}

}  // namespace velkora::infra::db
