#pragma once
// Prices a stopped charging session from its energy and its connector's price, and bills it
// exactly once: the bill and the connector's counters are written together, only for a session
// that has no bill yet. A busy database is retried with backoff.
#include "domain/billing/billing.hpp"
#include "domain/repositories/async_result.hpp"
#include "domain/storage/billing.hpp"
#include "domain/transaction/transaction.hpp"
#include "shared/retry/retry.hpp"

#include <cstdint>
#include <optional>
#include <memory>
#include <string>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::app {

// What every transaction-stop path uses when it bills.
inline constexpr shared::RetryConfig kBillingRetry{std::chrono::milliseconds(200), std::chrono::seconds(5), 2.0, 3};
inline constexpr std::string_view kBillingOperation = "calculate_transaction_billing";

// The bill as stored (status always Calculated; time cost and session fee always 0) and the
// connector price it was computed from.
struct BillingResult : domain::BillingUpdate {
    std::int64_t price_per_kwh = 0;  // minor currency units per kWh

    bool operator==(const BillingResult&) const = default;
};

// A stop with its bill, as one unit of work.
struct StopAndBillResult {
    domain::Transaction transaction;  // as stored after the call
    bool stopped_now = false;         // false: it had been stopped before; nothing written or billed,
                                      // unless `effect` is raised
    domain::StopEffect effect = domain::StopEffect::none;
    std::int64_t energy_wh = 0;                        // the stored energy, never negative
    std::int64_t previous_meter_stop = 0;              // raised: the reading it had been closed at
    bool final_reading_taken = false;                  // a session closed early got the station's final reading now
    std::optional<BillingResult> bill{};               // stopped now or raised: the bill as stored now
    std::optional<shared::DomainError> billing_error{};  // stopped now, but not billed (why)
};

// The bill's own line, "Transaction billing calculated (connector pricing)", once per bill: a stop
// logs it just before its road's own billing line; the start's billing of unbilled sessions, which
// has no road, logs it alone.
void log_billed(const BillingResult& bill);

class BillingService {
public:
    struct Settings {
        shared::RetryConfig retry = kBillingRetry;
    };

    explicit BillingService(std::shared_ptr<domain::storage::Store> repositories);
    BillingService(std::shared_ptr<domain::storage::Store> repositories, Settings settings);

    // Stops the Active transaction and bills it in one database transaction (database failures
    // retried), logging "Transaction stopped" or "Transaction already stopped" and a negative
    // energy; the bill's lines are the stopping road's (SessionStop). The reading (and the
    // station) are chosen inside the unit of work.
    // NotFound Transaction/id for an unknown transaction.
    domain::AsyncResult<StopAndBillResult> stop_and_bill(domain::StopRequest request);

    // Bills every stopped session left without a bill (a crash of an older version between its
    // stop and its bill, or a connector the station never announced); each is billed once, with
    // its counters. Returns how many were billed.
    domain::AsyncResult<std::size_t> bill_unbilled_stopped();

private:
    std::shared_ptr<domain::storage::Store> repositories_;
    Settings settings_;
};

}  // namespace velkora::app
