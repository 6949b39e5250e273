#pragma once
// Id tags as operators manage them over REST: filtered pages, reads, creation, changes, removal.
#include "domain/id_tag/id_tag.hpp"
#include "domain/repositories/async_result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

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

class IdTagCatalog {
public:
    virtual ~IdTagCatalog() = default;

    // The count and the page are read together, so they agree.
    virtual AsyncResult<IdTagPage> list(IdTagFilter filter, std::uint32_t page, std::uint32_t page_size) = 0;
    virtual AsyncResult<std::optional<IdTag>> find(std::string id_tag) = 0;
    // The row as stored; none when the tag exists already (checked and inserted in one step).
    virtual AsyncResult<std::optional<IdTag>> create(IdTag tag) = 0;
    // `updated_at` and the named columns, then the row as stored; none when no row has the key.
    virtual AsyncResult<std::optional<IdTag>> update(std::string id_tag, IdTagChange change, UtcTime updated_at) = 0;
    // False when no row has the key.
    virtual AsyncResult<bool> remove(std::string id_tag) = 0;
};

}  // namespace velkora::domain
