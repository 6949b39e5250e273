#pragma once
// An in-memory store for service tests. Only what the charging services use is bound; every
// other operation fails the test (support/refusing_repositories.hpp), and a test binds its own
// answers with `bind<Op>`. `fail_next` makes the next call of a named operation fail with a
// database error.
#include "domain/storage/store.hpp"
#include "domain/billing/pricing.hpp"
#include "domain/charge_point/charge_point.hpp"
#include "domain/reservation/reservation.hpp"
#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace velkora::test {

class FakeRepositories final : public domain::storage::Store {
public:
    FakeRepositories();
    ~FakeRepositories() override;


    // Stored state, open to the tests.
    std::map<std::string, domain::ChargePoint> stations;
    std::map<std::int32_t, domain::Transaction> transaction_rows;
    std::map<std::int32_t, domain::BillingUpdate> bills;
    std::map<std::int32_t, domain::Reservation> reservation_rows;
    std::map<std::string, domain::IdTagStatus> tag_rows;  // what a start's tag check finds
    domain::BillingRules billing_rules;                      // what its bills follow, as the server's
    std::vector<std::pair<std::string, domain::ChargePointStatus>> status_writes;

    // Operation name -> number of upcoming calls that fail with "Database error: injected".
    std::map<std::string, int> fail_next;
    bool take_failure(const std::string& operation);

private:
    // The session and billing operations, over the state above.
    void bind_transactions();
    void bind_billing();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora::test
