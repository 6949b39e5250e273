#pragma once
// The SQL of the id-tag endpoints, on the `id_tags` table directly. Each function runs on a
// borrowed connection inside DbConnection::run; SQLite errors propagate as exceptions.
#include "domain/id_tag/id_tag.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace velkora::http::id_tags {

struct IdTagFilter {
    std::optional<domain::IdTagStatus> status;
    std::optional<bool> is_active;
    std::optional<std::string> user_id;
};

struct IdTagPage {
    std::vector<domain::IdTag> rows;  // newest created_at first
    std::uint64_t total = 0;          // matching rows before paging
};

IdTagPage select_id_tags(SQLite::Database& db, const IdTagFilter& filter, std::uint32_t page, std::uint32_t page_size);

std::optional<domain::IdTag> select_id_tag(SQLite::Database& db, const std::string& id_tag);

// The columns an update names; absent members are left as stored. `clear_expiry_date` writes NULL.
struct IdTagChange {
    std::optional<std::string> parent_id_tag;
    std::optional<domain::IdTagStatus> status;
    std::optional<std::string> user_id;
    std::optional<std::string> name;
    std::optional<shared::UtcTime> expiry_date;
    bool clear_expiry_date = false;
    std::optional<std::int32_t> max_active_transactions;
    std::optional<bool> is_active;
};

// One UPDATE by key of `updated_at` and the changed columns; false when no row has the key.
bool write_id_tag_change(SQLite::Database& db, const std::string& id_tag, const IdTagChange& change,
                   shared::UtcTime updated_at);

// False when no row has the key.
bool delete_id_tag_row(SQLite::Database& db, const std::string& id_tag);

}  // namespace velkora::http::id_tags
