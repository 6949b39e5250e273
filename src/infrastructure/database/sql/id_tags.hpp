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

// The time a tag check judges expiry by and stamps, formatted once before the job that uses it.
struct IdTagCheck {
    shared::UtcTime now;
    std::string now_text = shared::format_rfc3339(now);
};

// CheckSessionTag: a valid tag gets its use stamped, an unknown one is added as Accepted, a
// stored one that is not valid is refused.
domain::SessionTagCheck check_session_tag(SQLite::Database& db, const std::string& id_tag, const IdTagCheck& check);

}  // namespace velkora::infra::db
