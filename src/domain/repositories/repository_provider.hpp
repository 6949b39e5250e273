#pragma once
// The one way services reach stored data: the operations declared as records
// (domain/storage/, run through the Store it is) and, until each of them is one, the repositories
// its accessors return, valid as long as the provider lives.
#include "domain/repositories/billing_repository.hpp"
#include "domain/repositories/transaction_repository.hpp"
#include "domain/storage/store.hpp"

namespace velkora::domain {

class RepositoryProvider : public storage::Store {
public:
    using Store::Store;
    ~RepositoryProvider() override = default;

    virtual TransactionRepository& transactions() = 0;
    virtual BillingRepository& billing() = 0;
};

}  // namespace velkora::domain
