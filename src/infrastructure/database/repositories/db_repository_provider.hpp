#pragma once
// The repositories of one server start over its one pool.
#include "domain/repositories/repository_provider.hpp"
#include "infrastructure/database/repositories/billing_repository.hpp"
#include "infrastructure/database/repositories/transaction_repository.hpp"
#include "infrastructure/database/sql/bind.hpp"

namespace velkora::infra::db {

class DbRepositoryProvider final : public domain::RepositoryProvider {
public:
    // No database access; cannot fail.
    explicit DbRepositoryProvider(DbConnection db)
        : transactions_(db), billing_(db) {
        bind_database(*this, db);
    }

    DbRepositoryProvider(const DbRepositoryProvider&) = delete;
    DbRepositoryProvider& operator=(const DbRepositoryProvider&) = delete;

    domain::TransactionRepository& transactions() override { return transactions_; }
    domain::BillingRepository& billing() override { return billing_; }

private:
    DbTransactionRepository transactions_;
    DbBillingRepository billing_;
};

}  // namespace velkora::infra::db
