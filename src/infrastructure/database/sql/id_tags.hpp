#pragma once
// Id-tag work on the caller's connection, for units of work that span tables (a session start
// checks its tag in the job that stores it).
#include "domain/storage/id_tags.hpp"
#include "shared/time/rfc3339.hpp"

#include <optional>
#include <string>

namespace SQLite {
class Database;
}  // namespace SQLite

namespace velkora::infra::db {

// What a stored tag answers now: Invalid when inactive, Expired once its expiry has passed (an
// expiry equal to now is not expired), else its stored status.
domain::IdTagStatus effective_status(const domain::IdTag& row, shared::UtcTime now);

// The time a tag check judges expiry by and stamps, formatted once before the job that uses it.
struct IdTagCheck {
    shared::UtcTime now;
    std::string now_text = shared::format_rfc3339(now);
};

// GetAuthStatus: none for an unknown tag; an Accepted tag gets its use stamped.
std::optional<domain::IdTagStatus> authorize_id_tag(SQLite::Database& db, const std::string& id_tag,
                                                    const IdTagCheck& check);
// A new active, Accepted tag (a tag that exists already fails).
void insert_accepted_id_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check);
// CheckSessionTag.
domain::SessionTagCheck check_session_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check);

}  // namespace velkora::infra::db
