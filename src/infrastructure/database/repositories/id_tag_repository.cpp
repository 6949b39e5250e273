/*
 * Decides whether an id tag may be used now, and keeps the tags behind that decision. The stored
 * status, active flag and expiry are reduced to one effective status, and an Accepted result also
 * stamps the last use. Free functions do this on a connection the caller holds, so that larger
 * units of work can include a tag check. The repository methods wrap the same steps in jobs of
 * their own, taking the time once before the job starts.
 */
#include "infrastructure/database/repositories/id_tag_repository.hpp"

#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/statement.hpp"
#include "infrastructure/database/repositories/db_call.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::IdTagStatus;

namespace {

const log::Logger kIdTagDbLog("db");

std::optional<IdTagRow> find_row(SQLite::Database& db, const std::string& id_tag) {
    static const std::string sql = fmt::format("SELECT {} FROM id_tags WHERE id_tag = ?", kIdTagColumns);
    auto st = prepare(db, sql);
    st.bind_all(id_tag);
    if (!st.step()) return std::nullopt;
    return read_id_tag_row(st);
}

// What the tag answers now; none for an unknown tag. Reads only the columns that decide it.
std::optional<IdTagStatus> stored_status(SQLite::Database& db, const std::string& id_tag, shared::UtcTime now) {
    // RowReader picks columns by name below, so the names in this list must match those it asks
    // for.
    auto st = prepare(db, "SELECT status, is_active, expiry_date FROM id_tags WHERE id_tag = ?");
    st.bind_all(id_tag);
    if (!st.step()) return std::nullopt;
    const RowReader r(st);
    const std::string status = r.text("status");
    const auto parsed = domain::parse_id_tag_status(status);
    // An unreadable status is an error and not a refusal, so damaged data does not pass for an
    // unknown tag.
    if (!parsed) throw RowDecodeError(fmt::format("unexpected value for IdTagStatus enum: {}", status));
    // A partial row is enough, because effective_status looks at these three fields only.
    return effective_status(
        IdTagRow{.status = *parsed, .expiry_date = r.opt_time("expiry_date"), .is_active = r.boolean("is_active")},
        now);
}

// Best effort: a failed write never changes an authorization already decided.
void record_use(SQLite::Database& db, const std::string& id_tag, std::string_view now) noexcept {
    // The function is noexcept, so an exception that got past this block would end the process.
    try {
        auto st = prepare(db, "UPDATE id_tags SET last_used_at = ? WHERE id_tag = ?");
        st.bind_all(now, id_tag);
        st.exec();
    } catch (const std::exception&) {
    }
}

}  // namespace

std::optional<IdTagStatus> authorize_id_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check) {
    const auto status = stored_status(db, id_tag, check.now);
    // An unknown tag has an empty status, which compares unequal to Accepted, so nothing is
    // stamped.
    if (status == IdTagStatus::Accepted) record_use(db, id_tag, check.now_text);
    return status;
}

// Both timestamps take the same text. `last_used_at` stays NULL, so adding a tag does not count as
// using it.
void insert_accepted_id_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check) {
    auto st = prepare(db,
                      "INSERT INTO id_tags (id_tag, parent_id_tag, status, user_id, name, expiry_date, "
                      "max_active_transactions, is_active, created_at, updated_at, last_used_at) "
                      "VALUES (?, NULL, 'Accepted', NULL, NULL, NULL, NULL, 1, ?, ?, NULL)");
    st.bind_all(id_tag, check.now_text, check.now_text);
    st.exec();
}

// Three outcomes: a valid tag is accepted and stamped, a stored but invalid one is refused, and an
// unknown one is registered and accepted. An expired tag is therefore refused and not renewed by a
// fresh registration.
domain::SessionTagCheck check_session_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check) {
    const auto status = authorize_id_tag(db, id_tag, check);
    if (status == IdTagStatus::Accepted) return {.accepted = true};
    // A stored tag that is not valid now is refused; only an unknown one is added.
    if (status) return {.accepted = false, .registration_tried = true};
    insert_accepted_id_tag(db, id_tag, check);
    return {.accepted = true, .registration_tried = true};
}

// The order of the tests matters: a tag both inactive and expired answers Invalid, and a
// Blocked-like stored status shows only while the tag is active and unexpired.
IdTagStatus effective_status(const IdTagRow& row, shared::UtcTime now) {
    if (!row.is_active) return IdTagStatus::Invalid;
    if (row.expiry_date && *row.expiry_date < now) return IdTagStatus::Expired;
    return row.status;
}

AsyncResult<std::optional<IdTagStatus>> DbIdTagRepository::check(std::string id_tag) {
    const IdTagCheck check{shared::utc_now()};
    // The lookup runs on a read connection; the writer only stamps the use of an accepted tag,
    // and the answer waits for that commit.
    auto status = co_await db_read(db_, [&](SQLite::Database& db) { return stored_status(db, id_tag, check.now); });
    // Errors, unknown tags and refusals end here, so they cost the writer nothing.
    if (!status || *status != IdTagStatus::Accepted) co_return status;
    auto stamped = co_await db_call(db_, [&](SQLite::Database& db) { record_use(db, id_tag, check.now_text); });
    // record_use swallows its own statement's exceptions, so an error here comes from the job
    // around it, and the caller gets that error in place of the status.
    if (!stamped) co_return shared::fail(std::move(stamped.error()));
    co_return status;
}

AsyncResult<bool> DbIdTagRepository::is_valid(std::string id_tag) {
    if (id_tag.empty()) co_return false;
    // Passes a copy, since the tag is still needed for the log line.
    auto status = co_await check(id_tag);
    if (!status) co_return shared::fail(std::move(status.error()));
    if (!*status) {
        kIdTagDbLog.debug("IdTag '{}' not found in database", id_tag);
        co_return false;
    }
    // The first dereference opens the result, the second the optional; both were tested above.
    co_return **status == IdTagStatus::Accepted;
}

AsyncResult<std::optional<IdTagStatus>> DbIdTagRepository::get_auth_status(std::string id_tag) {
    if (id_tag.empty()) co_return std::nullopt;
    co_return co_await check(std::move(id_tag));
}

AsyncResult<void> DbIdTagRepository::add(std::string id_tag) {
    const IdTagCheck now{shared::utc_now()};
    co_return co_await db_call(db_, [&](SQLite::Database& db) { insert_accepted_id_tag(db, id_tag, now); });
}

AsyncResult<domain::SessionTagCheck> DbIdTagRepository::check_session_tag(std::string id_tag) {
    const IdTagCheck check{shared::utc_now()};
    // The `db::` prefix is needed: inside the class the bare name finds the member function, which
    // takes one argument.
    co_return co_await db_call(db_, [&](SQLite::Database& db) { return db::check_session_tag(db, id_tag, check); });
}

// The number of deleted rows is ignored, so removing an unknown tag succeeds.
AsyncResult<void> DbIdTagRepository::remove(std::string id_tag) {
    co_return co_await db_call(db_, [&](SQLite::Database& db) {
        auto st = prepare(db, "DELETE FROM id_tags WHERE id_tag = ?");
        st.bind_all(id_tag);
        st.exec();
    });
}

// An empty answer covers three cases: an empty id, an unknown tag, and a known tag without a
// parent.
AsyncResult<std::optional<std::string>> DbIdTagRepository::get_parent_id_tag(std::string id_tag) {
    if (id_tag.empty()) co_return std::nullopt;
    co_return co_await db_read(db_, [&](SQLite::Database& db) -> std::optional<std::string> {
        auto row = find_row(db, id_tag);
        if (!row) return std::nullopt;
        return std::move(row->parent_id_tag);
    });
}

}  // namespace velkora::infra::db
