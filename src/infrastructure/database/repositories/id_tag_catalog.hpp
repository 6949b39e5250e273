/*
 * Declares the catalog that pages through, looks up and edits id tags over one database connection
 * handle.
 */
#pragma once
// The REST management of id tags on the `id_tags` table.
#include "domain/repositories/id_tag_catalog.hpp"
#include "infrastructure/database/connection.hpp"

namespace velkora::infra::db {

// Expected outcomes travel in the value and not as errors: an empty optional from `find` or
// `update` means an unknown tag, from `create` a tag that exists already.
class DbIdTagCatalog final : public domain::IdTagCatalog {
public:
    explicit DbIdTagCatalog(DbConnection db) : db_(std::move(db)) {}

    domain::AsyncResult<domain::IdTagPage> list(domain::IdTagFilter filter, std::uint32_t page,
                                                std::uint32_t page_size) override;
    domain::AsyncResult<std::optional<domain::IdTag>> find(std::string id_tag) override;
    domain::AsyncResult<std::optional<domain::IdTag>> create(domain::IdTag tag) override;
    domain::AsyncResult<std::optional<domain::IdTag>> update(std::string id_tag, domain::IdTagChange change,
                                                             shared::UtcTime updated_at) override;
    // True when a row was deleted.
    domain::AsyncResult<bool> remove(std::string id_tag) override;

private:
    DbConnection db_;
};

}  // namespace velkora::infra::db
