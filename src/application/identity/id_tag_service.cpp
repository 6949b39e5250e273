/*
 * Carries out the id tag operations against a store and turns what the store answers into domain
 * results. Creation and changes pass through check_references first and stop at its error, so a
 * refused body never reaches the write. A store error is handed on as it is, while an empty or
 * false answer gets its meaning here: a conflict for creation, an unknown tag for reads, changes
 * and removals. Between calls the service keeps just its two store pointers, of which accounts_
 * may be null.
 */
#include "application/identity/id_tag_service.hpp"

#include "domain/storage/users.hpp"

#include <fmt/format.h>

#include <limits>

namespace velkora::app {

using domain::AsyncResult;
using domain::IdTag;
using shared::DomainError;

namespace {

namespace tag_ops = domain::storage::id_tags;

DomainError unknown_tag(std::string id_tag) { return DomainError::not_found("IdTag", "id_tag", std::move(id_tag)); }

// Unwraps two layers: the outer Result holds a store failure, the inner optional is empty when
// there is no such tag. The failure is tested first, because *stored may be read only when the
// Result holds a value.
shared::Result<IdTag> stored_or_missing(shared::Result<std::optional<IdTag>> stored, std::string id_tag) {
    if (!stored) return shared::fail(std::move(stored.error()));
    if (!*stored) return shared::fail(unknown_tag(std::move(id_tag)));
    return std::move(**stored);
}

}  // namespace

// A page size of 0 gives 0 pages instead of a division by zero. With 20 rows a page, 40 rows give
// 2 + 0 = 2 pages and 41 rows give 2 + 1 = 3.
std::uint32_t page_count(std::uint64_t total, std::uint32_t page_size) {
    if (page_size == 0) return 0;
    // The remainder is tested separately because adding page_size - 1 to total first could wrap
    // around for a total near the 64-bit limit.
    const std::uint64_t pages = total / page_size + (total % page_size != 0 ? 1 : 0);
    // Capped before the cast, which would otherwise drop the high bits: 4294967296 pages would
    // turn into 0.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, std::numeric_limits<std::uint32_t>::max()));
}

AsyncResult<IdTagListing> IdTagService::list(domain::IdTagFilter filter, std::uint32_t page, std::uint32_t page_size) {
    auto found = co_await store_->run<tag_ops::List>(std::move(filter), page, page_size);
    if (!found) co_return shared::fail(std::move(found.error()));
    // Only the rows are moved out of the answer, so its total can still be read for the fields
    // after them.
    co_return IdTagListing{.rows = std::move(found->rows),
                           .total = found->total,
                           .page = page,
                           .page_size = page_size,
                           .total_pages = page_count(found->total, page_size)};
}

AsyncResult<IdTag> IdTagService::get(std::string id_tag) {
    // Passed without a move, since the not-found error below still needs the name.
    auto found = co_await store_->run<tag_ops::Find>(id_tag);
    co_return stored_or_missing(std::move(found), std::move(id_tag));
}

// Checked before the write, so a refusal names the field instead of the database's constraint.
AsyncResult<void> IdTagService::check_references(const std::optional<std::string>& parent_id_tag,
                                                 const std::optional<std::string>& user_id,
                                                 std::optional<std::int32_t> max_active_transactions) {
    // An absent limit is accepted, and so is 0.
    if (max_active_transactions && *max_active_transactions < 0)
        co_return shared::fail(DomainError::validation("max_active_transactions: must not be negative"));
    if (parent_id_tag) {
        auto parent = co_await store_->run<tag_ops::Find>(*parent_id_tag);
        if (!parent) co_return shared::fail(std::move(parent.error()));
        if (!*parent)
            co_return shared::fail(DomainError::validation(fmt::format("Parent id tag '{}' does not exist", *parent_id_tag)));
    }
    if (user_id && accounts_) {
        namespace users = domain::storage::users;
        auto owner = co_await accounts_->run<users::Find>(users::By::id, *user_id);
        if (!owner) co_return shared::fail(std::move(owner.error()));
        if (!*owner) co_return shared::fail(DomainError::validation(fmt::format("User id '{}' does not exist", *user_id)));
    }
    co_return shared::Result<void>{};
}

AsyncResult<IdTag> IdTagService::create(NewIdTag tag) {
    auto checked = co_await check_references(tag.parent_id_tag, tag.user_id, tag.max_active_transactions);
    if (!checked) co_return shared::fail(std::move(checked.error()));
    const auto now = shared::utc_now();
    IdTag row{.id_tag = std::move(tag.id_tag),
              .parent_id_tag = std::move(tag.parent_id_tag),
              .status = tag.status,
              .user_id = std::move(tag.user_id),
              .name = std::move(tag.name),
              .expiry_date = tag.expiry_date,
              .max_active_transactions = tag.max_active_transactions,
              .is_active = true,
              .created_at = now,
              .updated_at = now,
              .last_used_at = std::nullopt};
    // No lookup comes before the write: the store itself decides whether the tag exists, and an
    // empty answer means that it does.
    auto stored = co_await store_->run<tag_ops::Create>(std::move(row));
    if (!stored) co_return shared::fail(std::move(stored.error()));
    if (!*stored) co_return shared::fail(DomainError::conflict(std::string(kExistsText)));
    co_return std::move(**stored);
}

AsyncResult<IdTag> IdTagService::update(std::string id_tag, domain::IdTagChange change) {
    auto checked = co_await check_references(change.parent_id_tag, change.user_id, change.max_active_transactions);
    if (!checked) co_return shared::fail(std::move(checked.error()));
    auto stored = co_await store_->run<tag_ops::Change>(id_tag, std::move(change), shared::utc_now());
    co_return stored_or_missing(std::move(stored), std::move(id_tag));
}

AsyncResult<void> IdTagService::remove(std::string id_tag) {
    auto removed = co_await store_->run<tag_ops::Remove>(id_tag);
    if (!removed) co_return shared::fail(std::move(removed.error()));
    if (!*removed) co_return shared::fail(unknown_tag(std::move(id_tag)));
    co_return shared::Result<void>{};
}

// Goes through update, so a status change gets the same time stamp and the same answer for an
// unknown tag.
AsyncResult<IdTag> IdTagService::set_status(std::string id_tag, domain::IdTagStatus status) {
    domain::IdTagChange change;
    change.status = status;
    co_return co_await update(std::move(id_tag), std::move(change));
}

}  // namespace velkora::app
