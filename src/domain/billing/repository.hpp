#pragma once
// The bill of a session, kept in the billing columns of its transaction row.
#include "domain/billing/billing.hpp"
#include "domain/repositories/async_result.hpp"

#include <cstdint>
#include <optional>

namespace velkora::domain {

class BillingRepository {
public:
    virtual ~BillingRepository() = default;

    // Bills a stopped session once: in one database transaction, writes the bill only while the
    // transaction has none yet and adds `charge` to its connector's lifetime and shift counters.
    // False when the transaction was billed already (nothing changed). A connector that no
    // longer exists gets no counters; the bill is still written.
    // NotFound Transaction/id for an unknown transaction.
    virtual AsyncResult<bool> apply_billing(BillingUpdate billing, ConnectorCharge charge) = 0;
    // Overwrites the six bill columns (currency, the four amounts, status) unconditionally.
    // NotFound Transaction/id for an unknown transaction.
    virtual AsyncResult<void> update_billing(BillingUpdate billing) = 0;
    // None when there is no such transaction or it has no bill yet (no total or no status).
    virtual AsyncResult<std::optional<BillingUpdate>> get_billing(std::int32_t transaction_id) = 0;
};

}  // namespace velkora::domain
