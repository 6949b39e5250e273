#pragma once
// Id tags for operators: pages, reads, creation, changes, removal, block and unblock.
#include "domain/storage/id_tags.hpp"
#include "domain/storage/store.hpp"

#include <memory>

namespace velkora::app {

struct IdTagListing {
    std::vector<domain::IdTag> rows;
    std::uint64_t total = 0;
    std::uint32_t page = 1;
    std::uint32_t page_size = 20;
    std::uint32_t total_pages = 0;
};

// What a new tag is made of; it starts active.
struct NewIdTag {
    std::string id_tag;
    std::optional<std::string> parent_id_tag;
    domain::IdTagStatus status = domain::IdTagStatus::Accepted;
    std::optional<std::string> user_id;
    std::optional<std::string> name;
    std::optional<domain::UtcTime> expiry_date;
    std::optional<std::int32_t> max_active_transactions;
};

class IdTagService {
public:
    // `accounts` checks the owner a body names; without it the owner is not checked here.
    explicit IdTagService(std::shared_ptr<const domain::storage::Store> store,
                          std::shared_ptr<const domain::storage::Store> accounts = nullptr)
        : store_(std::move(store)), accounts_(std::move(accounts)) {}

    // `page` and `page_size` as the caller clamped them.
    domain::AsyncResult<IdTagListing> list(domain::IdTagFilter filter, std::uint32_t page, std::uint32_t page_size);
    // NotFound IdTag/id_tag for an unknown tag, here and below.
    domain::AsyncResult<domain::IdTag> get(std::string id_tag);
    // Conflict kExistsText for a tag that exists already. Create and update refuse, with
    // Validation and before anything is stored, a parent tag or an owner that does not exist and
    // a negative max_active_transactions.
    domain::AsyncResult<domain::IdTag> create(NewIdTag tag);
    domain::AsyncResult<domain::IdTag> update(std::string id_tag, domain::IdTagChange change);
    domain::AsyncResult<void> remove(std::string id_tag);
    domain::AsyncResult<domain::IdTag> set_status(std::string id_tag, domain::IdTagStatus status);

    static constexpr std::string_view kExistsText = "IdTag already exists";

private:
    domain::AsyncResult<void> check_references(const std::optional<std::string>& parent_id_tag,
                                               const std::optional<std::string>& user_id,
                                               std::optional<std::int32_t> max_active_transactions);

    std::shared_ptr<const domain::storage::Store> store_;
    std::shared_ptr<const domain::storage::Store> accounts_;
};

// ceil(total / page_size), saturated at the largest 32-bit count.
std::uint32_t page_count(std::uint64_t total, std::uint32_t page_size);

}  // namespace velkora::app
