#pragma once
#include "domain/repositories/id_tag_repository.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/id_tag_row.hpp"
#include "shared/time/rfc3339.hpp"

#include <optional>
#include <string>

namespace SQLite {
class Database;
}  // namespace SQLite

namespace velkora::infra::db {

class DbIdTagRepository final : public domain::IdTagRepository {
public:
    explicit DbIdTagRepository(DbConnection db) : db_(std::move(db)) {}

    domain::AsyncResult<bool> is_valid(std::string id_tag) override;
    domain::AsyncResult<std::optional<domain::IdTagStatus>> get_auth_status(std::string id_tag) override;
    domain::AsyncResult<void> add(std::string id_tag) override;
    domain::AsyncResult<domain::SessionTagCheck> check_session_tag(std::string id_tag) override;
    domain::AsyncResult<void> remove(std::string id_tag) override;
    domain::AsyncResult<std::optional<std::string>> get_parent_id_tag(std::string id_tag) override;

private:
    // The tag's status now (none when unknown); an Accepted tag gets its use stamped.
    domain::AsyncResult<std::optional<domain::IdTagStatus>> check(std::string id_tag);

    DbConnection db_;
};

// What a stored tag answers now: Invalid when inactive, Expired once its expiry has passed (an
// expiry equal to now is not expired), else its stored status.
domain::IdTagStatus effective_status(const IdTagRow& row, shared::UtcTime now);

// The time a tag check judges expiry by and stamps, formatted once before the job that uses it.
struct IdTagCheck {
    shared::UtcTime now;
    std::string now_text = shared::format_rfc3339(now);
};

// Work on the caller's connection, for units of work that span tables.
// get_auth_status: none for an unknown tag; an Accepted tag gets its use stamped.
std::optional<domain::IdTagStatus> authorize_id_tag(SQLite::Database& db, const std::string& id_tag,
                                                    const IdTagCheck& check);
// add: a new active, Accepted tag (a tag that exists already fails).
void insert_accepted_id_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check);
// check_session_tag.
domain::SessionTagCheck check_session_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check);

}  // namespace velkora::infra::db
