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
    auto st = prepare(db, fmt::format("SELECT {} FROM id_tags WHERE id_tag = ?", kIdTagColumns));
    st.bind_all(id_tag);
    if (!st.step()) return std::nullopt;
    return read_id_tag_row(st);
}

// Best effort: a failed write never changes an authorization already decided.
void record_use(SQLite::Database& db, const std::string& id_tag, shared::UtcTime now) noexcept {
    try {
        auto st = prepare(db, "UPDATE id_tags SET last_used_at = ? WHERE id_tag = ?");
        st.bind_all(now, id_tag);
        st.exec();
    } catch (const std::exception&) {
    }
}

}  // namespace

std::optional<IdTagStatus> authorize_id_tag(SQLite::Database& db, const std::string& id_tag) {
    const auto row = find_row(db, id_tag);
    if (!row) return std::nullopt;
    const auto now = shared::utc_now();
    const IdTagStatus status = effective_status(*row, now);
    if (status == IdTagStatus::Accepted) record_use(db, id_tag, now);
    return status;
}

void insert_accepted_id_tag(SQLite::Database& db, const std::string& id_tag) {
    const auto now = shared::utc_now();
    insert_id_tag_row(db, IdTagRow{.id_tag = id_tag,
                                   .parent_id_tag = std::nullopt,
                                   .status = IdTagStatus::Accepted,
                                   .user_id = std::nullopt,
                                   .name = std::nullopt,
                                   .expiry_date = std::nullopt,
                                   .max_active_transactions = std::nullopt,
                                   .is_active = true,
                                   .created_at = now,
                                   .updated_at = now,
                                   .last_used_at = std::nullopt});
}

domain::SessionTagCheck check_session_tag(SQLite::Database& db, const std::string& id_tag) {
    const auto status = authorize_id_tag(db, id_tag);
    if (status == IdTagStatus::Accepted) return {.accepted = true};
    // A stored tag that is not valid now is refused; only an unknown one is added.
    if (status) return {.accepted = false, .registration_tried = true};
    insert_accepted_id_tag(db, id_tag);
    return {.accepted = true, .registration_tried = true};
}

IdTagStatus effective_status(const IdTagRow& row, shared::UtcTime now) {
    if (!row.is_active) return IdTagStatus::Invalid;
    if (row.expiry_date && *row.expiry_date < now) return IdTagStatus::Expired;
    return row.status;
}

AsyncResult<bool> DbIdTagRepository::is_valid(std::string id_tag) {
    if (id_tag.empty()) co_return false;
    auto status = co_await db_call(db_, [&](SQLite::Database& db) { return authorize_id_tag(db, id_tag); });
    if (!status) co_return shared::fail(std::move(status.error()));
    if (!*status) {
        kIdTagDbLog.debug("IdTag '{}' not found in database", id_tag);
        co_return false;
    }
    co_return **status == IdTagStatus::Accepted;
}

AsyncResult<std::optional<IdTagStatus>> DbIdTagRepository::get_auth_status(std::string id_tag) {
    if (id_tag.empty()) co_return std::nullopt;
    // A writer job: an accepted tag gets its last use stamped.
    co_return co_await db_call(db_, [&](SQLite::Database& db) { return authorize_id_tag(db, id_tag); });
}

AsyncResult<void> DbIdTagRepository::add(std::string id_tag) {
    co_return co_await db_call(db_, [&](SQLite::Database& db) { insert_accepted_id_tag(db, id_tag); });
}

AsyncResult<domain::SessionTagCheck> DbIdTagRepository::check_session_tag(std::string id_tag) {
    co_return co_await db_call(db_, [&](SQLite::Database& db) { return db::check_session_tag(db, id_tag); });
}

AsyncResult<void> DbIdTagRepository::remove(std::string id_tag) {
    co_return co_await db_call(db_, [&](SQLite::Database& db) {
        auto st = prepare(db, "DELETE FROM id_tags WHERE id_tag = ?");
        st.bind_all(id_tag);
        st.exec();
    });
}

AsyncResult<std::optional<std::string>> DbIdTagRepository::get_parent_id_tag(std::string id_tag) {
    if (id_tag.empty()) co_return std::nullopt;
    co_return co_await db_read(db_, [&](SQLite::Database& db) -> std::optional<std::string> {
        auto row = find_row(db, id_tag);
        if (!row) return std::nullopt;
        return std::move(row->parent_id_tag);
    });
}

}  // namespace velkora::infra::db
