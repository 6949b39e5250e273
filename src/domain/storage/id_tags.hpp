#pragma once
// Id tags: the authorization questions of OCPP handling, and their management over REST
// (filtered pages, reads, creation, changes, removal). Every operation takes the tag text.
#include "domain/id_tag/id_tag.hpp"
#include "domain/storage/store.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

// The tag check of a session start.
struct SessionTagCheck {
    bool accepted = false;            // valid now, or unknown and added as Accepted
    bool registration_tried = false;  // not valid: added when unknown, refused when stored
};

struct IdTagFilter {
    std::optional<IdTagStatus> status;
    std::optional<bool> is_active;
    std::optional<std::string> user_id;
};

struct IdTagPage {
    std::vector<IdTag> rows;  // newest created_at first
    std::uint64_t total = 0;  // matching rows before paging
};

// The columns a change names; absent members are left as stored. `clear_expiry_date` removes it.
struct IdTagChange {
    std::optional<std::string> parent_id_tag;
    std::optional<IdTagStatus> status;
    std::optional<std::string> user_id;
    std::optional<std::string> name;
    std::optional<UtcTime> expiry_date;
    bool clear_expiry_date = false;
    std::optional<std::int32_t> max_active_transactions;
    std::optional<bool> is_active;
};

}  // namespace velkora::domain

namespace velkora::domain::storage::id_tags {

// None for an empty or unknown tag; Invalid when inactive, Expired when its expiry has passed,
// else the stored status. Accepted records the use (last_used_at) on the way: the lookup runs on
// a read connection, the stamp in a writer job the answer waits for.
struct GetAuthStatus {
    using Result = std::optional<IdTagStatus>;
    static constexpr Access access = Access::write;
    std::string id_tag;
};

// The stored parent tag, whatever the tag's status; none for an empty or unknown tag.
struct FindParent {
    using Result = std::optional<std::string>;
    static constexpr Access access = Access::read;
    std::string id_tag;
};

// The tag check of a session start in one commit: a valid tag gets its use stamped, an unknown
// one is added as Accepted, a stored one that is not valid is refused.
struct CheckSessionTag {
    using Result = SessionTagCheck;
    static constexpr Access access = Access::write;
    std::string id_tag;
};

// The count and the page are read together, so they agree.
struct List {
    using Result = IdTagPage;
    static constexpr Access access = Access::read;
    IdTagFilter filter;
    std::uint32_t page = 1;
    std::uint32_t page_size = 20;
};

struct Find {
    using Result = std::optional<IdTag>;
    static constexpr Access access = Access::read;
    std::string id_tag;
};

// The row as stored; none when the tag exists already (checked and inserted in one step).
struct Create {
    using Result = std::optional<IdTag>;
    static constexpr Access access = Access::atomic;
    IdTag tag;
};

// `updated_at` and the named columns, then the row as stored; none when no row has the key.
struct Change {
    using Result = std::optional<IdTag>;
    static constexpr Access access = Access::atomic;
    std::string id_tag;
    IdTagChange change;
    UtcTime updated_at{};
};

// False when no row has the key.
struct Remove {
    using Result = bool;
    static constexpr Access access = Access::write;
    std::string id_tag;
};

}  // namespace velkora::domain::storage::id_tags
