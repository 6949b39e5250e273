#pragma once
// Prices a stopped charging session from its energy and its connector's price, and bills it
// exactly once: the bill and the connector's counters are written together, only for a session
// that has no bill yet. Database failures are retried with backoff.
#include "domain/billing/billing.hpp"
#include "domain/repositories/async_result.hpp"
#include "shared/retry/retry.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace velkora::domain {
class RepositoryProvider;
}

namespace velkora::app {

struct BillingResult {
    std::int32_t transaction_id = 0;
    std::int32_t energy_wh = 0;
    std::int32_t energy_cost = 0;  // minor currency units, like the three below
    std::int32_t time_cost = 0;
    std::int32_t session_fee = 0;
    std::int32_t total_cost = 0;
    std::string currency;
    std::int64_t duration_seconds = 0;
    domain::BillingStatus billing_status = domain::BillingStatus::Calculated;
    std::int64_t price_per_kwh = 0;

    bool operator==(const BillingResult&) const = default;
};

class BillingService {
public:
    struct Settings {
        shared::RetryConfig retry = shared::kBillingRetry;
    };

    explicit BillingService(std::shared_ptr<domain::RepositoryProvider> repositories);
    BillingService(std::shared_ptr<domain::RepositoryProvider> repositories, Settings settings);

    // Fails with Conflict "Transaction {id} is already billed" for a session billed before.
    domain::AsyncResult<BillingResult> calculate_transaction_billing(std::int32_t transaction_id);

private:
    domain::AsyncResult<BillingResult> calculate_billing_inner(std::int32_t transaction_id);

    std::shared_ptr<domain::RepositoryProvider> repositories_;
    Settings settings_;
};

}  // namespace velkora::app
