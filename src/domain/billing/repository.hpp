#pragma once
// The bill of a session, kept in the billing columns of its transaction row.
#include "domain/billing/billing.hpp"
#include "domain/billing/pricing.hpp"
#include "domain/repositories/async_result.hpp"
#include "domain/transaction/transaction.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

// Which reading a stop closes the session at.
enum class StopReading {
    given,        // `meter_stop`
    last_stored,  // the stored stop reading, else the last meter value, else the start reading
    start,        // the start reading: nothing delivered
};

struct StopRequest {
    std::int32_t transaction_id = 0;
    std::int32_t meter_stop = 0;
    std::optional<std::string> stop_reason;  // none: the station gave none
    StopReading reading = StopReading::given;
    // Set: only a session of this station is stopped (another station's is NotFound).
    std::optional<std::string> charge_point_id;
};

struct StopAndBillOutcome {
    Transaction transaction;                           // as stored after the call
    bool stopped_now = false;                          // false: stopped before; nothing written
    std::optional<PricedSession> billed;               // the bill this call wrote
    std::optional<shared::DomainError> billing_error;  // stopped now, but no bill could be made
};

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

    // Stops an Active session (server time, status Completed) and bills it at its connector's
    // price in one database transaction: both are stored, or (on a storage failure) neither.
    // A session stopped before is left as it is (stopped_now false, no bill). When the bill
    // cannot be made (no such station or connector, figures out of range) the stop is stored
    // and billing_error says why. NotFound Transaction/id for an unknown transaction.
    virtual AsyncResult<StopAndBillOutcome> stop_and_bill(StopRequest request);
    // Ids of stopped sessions that have no bill, oldest first.
    virtual AsyncResult<std::vector<std::int32_t>> find_unbilled_stopped();
};

}  // namespace velkora::domain
