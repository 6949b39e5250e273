#pragma once
// The storage of one server start over its one pool: every operation bound to its SQL.
#include "domain/repositories/repository_provider.hpp"
#include "infrastructure/database/sql/bind.hpp"

namespace velkora::infra::db {

class DbRepositoryProvider final : public domain::RepositoryProvider {
public:
    // No database access; cannot fail.
    explicit DbRepositoryProvider(const DbConnection& db) { bind_database(*this, db); }

    DbRepositoryProvider(const DbRepositoryProvider&) = delete;
    DbRepositoryProvider& operator=(const DbRepositoryProvider&) = delete;
};

}  // namespace velkora::infra::db
