#pragma once
// The storage of one server start over its one pool: every operation bound to its SQL.
#include "domain/storage/store.hpp"
#include "infrastructure/database/sql/bind.hpp"

namespace velkora::infra::db {

class DbStore final : public domain::storage::Store {
public:
    // No database access; cannot fail.
    explicit DbStore(const DbConnection& db, const domain::BillingRules& billing = {}) {
        bind_database(*this, db, billing);
    }

    DbStore(const DbStore&) = delete;
    DbStore& operator=(const DbStore&) = delete;
};

}  // namespace velkora::infra::db
