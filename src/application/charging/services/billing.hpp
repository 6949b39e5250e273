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

// The bill as stored (status always Calculated; time cost and session fee always 0) and the
// connector price it was computed from.
struct BillingResult : domain::BillingUpdate {
    std::int64_t price_per_kwh = 0;  // minor currency units per kWh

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
