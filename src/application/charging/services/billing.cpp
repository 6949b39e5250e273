/*
 * Runs the storage operations that stop and bill sessions, retries them while the error is
 * transient, and turns their outcomes into results and log lines. stop_and_bill hands over one
 * request and then sorts the outcome: nothing changed, stopped now, billed or left unbilled.
 * bill_unbilled_stopped first fetches a list of ids and then bills them one at a time, so a
 * failure on one does not hold up the rest. Both share log_pricing and to_result, but only the
 * second calls log_billed itself.
 */
#include "application/charging/services/billing.hpp"

#include "domain/billing/pricing.hpp"
#include "domain/storage/store.hpp"
#include "domain/storage/billing.hpp"
#include "shared/logging/log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>

namespace velkora::app {

using shared::DomainError;

namespace {

const log::Logger kBillingLog("billing");

const log::Logger kChargingLog("charging");

// Only a busy database is worth another attempt; every other failure would fail the same way.
bool is_transient(const DomainError& error) { return error.is_transient(); }

void log_pricing(const domain::PricedSession& priced) {
    if (priced.negative_energy_wh) {
        const auto& b = priced.bill;
        kBillingLog.with(log::Level::warn, "Negative energy billed as 0",
                         {{"transaction_id", b.transaction_id},
                          {"meter_start", priced.meter_start},
                          {"meter_stop", priced.meter_stop},
                          {"energy_wh", *priced.negative_energy_wh}});
    }
}

// The bill fills the BillingUpdate base; the price is not part of it and has to be set separately,
// or it would stay 0.
BillingResult to_result(const domain::PricedSession& priced) {
    BillingResult result{priced.bill};
    result.price_per_kwh = priced.price_per_kwh;
    return result;
}

}  // namespace

void log_billed(const BillingResult& bill) {
    kBillingLog.with(log::Level::info, "Transaction billing calculated (connector pricing)",
                     {{"transaction_id", bill.transaction_id},
                      {"price_per_kwh", bill.price_per_kwh},
                      {"total_cost", bill.total_cost},
                      {"currency", bill.currency},
                      {"energy_wh", bill.energy_wh}});
}

BillingService::BillingService(std::shared_ptr<domain::storage::Store> repositories)
    : BillingService(std::move(repositories), Settings{}) {}

BillingService::BillingService(std::shared_ptr<domain::storage::Store> repositories, Settings settings)
    : repositories_(std::move(repositories)), settings_(settings) {}

domain::AsyncResult<StopAndBillResult> BillingService::stop_and_bill(domain::StopRequest request) {
    auto attempt = [&]() -> domain::AsyncResult<domain::StopAndBillOutcome> {
        // A copy per attempt. Named: g++ 12 destroys temporaries passed to a coroutine twice.
        domain::StopRequest once = request;
        co_return co_await repositories_->run<domain::storage::billing::StopAndBill>(std::move(once));
    };
    // attempt captures request by reference. That holds because this coroutine keeps the request
    // alive and waits here until the last attempt is over.
    auto done = co_await shared::retry_with_backoff(settings_.retry, kBillingOperation, attempt,
                                                    is_transient);
    if (!done) co_return std::unexpected(std::move(done.error()));

    StopAndBillResult out{.transaction = std::move(done->transaction),
                          .stopped_now = done->stopped_now,
                          .effect = done->effect,
                          .energy_wh = done->energy_wh,
                          .previous_meter_stop = done->previous_meter_stop,
                          .final_reading_taken = done->final_reading_taken};
    // This return leaves both bill and billing_error empty, so a caller must check effect before
    // it takes a missing bill for a failure. The log line is left out when the id is 0 or when the
    // station's final reading was taken just now.
    if (out.effect == domain::StopEffect::none) {
        if (out.transaction.id != 0 && !out.final_reading_taken)  // 0: no session carries the station's id
            kChargingLog.with(log::Level::info, "Transaction already stopped", {{"transaction_id", out.transaction.id}});
        co_return out;
    }
    // An outcome can get here with stopped_now false, when a session closed earlier had its
    // reading raised. It gets no stop line but is still checked for a bill below.
    if (out.stopped_now) {
        kChargingLog.with(log::Level::info, "Transaction stopped",
                          {{"transaction_id", out.transaction.id}, {"energy_wh", out.energy_wh}});
    }
    // From here on exactly one of bill and billing_error is set. When the store gives neither a
    // bill nor a reason, the reason becomes a conflict: for id 42, "Transaction 42 is already
    // billed".
    if (done->billed) {
        log_pricing(*done->billed);
        out.bill = to_result(*done->billed);
    } else {
        out.billing_error = done->billing_error.value_or(
            DomainError::conflict(fmt::format("Transaction {} is already billed", out.transaction.id)));
    }
    co_return out;
}

domain::AsyncResult<std::size_t> BillingService::bill_unbilled_stopped() {
    // The listing runs once, without the retry that each bill gets, and its failure is the only
    // error this method returns.
    auto ids = co_await repositories_->run<domain::storage::billing::FindUnbilledStopped>();
    if (!ids) co_return std::unexpected(std::move(ids.error()));
    std::size_t billed = 0;
    for (const auto id : *ids) {
        auto bill = co_await shared::retry_with_backoff(
            settings_.retry, kBillingOperation,
            [this, id] { return repositories_->run<domain::storage::billing::BillStopped>(id); }, is_transient);
        // There are three outcomes: a bill is logged and counted, an error is logged and the loop
        // goes on, and a success without a bill is passed over silently. With five ids, of which
        // three are billed, one fails and one yields no bill, the summary reads "Billed 3 of 5"
        // and the method returns 3.
        if (bill && *bill) {
            log_pricing(**bill);
            log_billed(to_result(**bill));
            ++billed;
        } else if (!bill) {
            kBillingLog.with(log::Level::error, "Failed to bill a stopped transaction",
                             {{"transaction_id", id}, {"error", bill.error()}});
        }
    }
    if (!ids->empty()) kBillingLog.info("Billed {} of {} stopped transactions found unbilled", billed, ids->size());
    co_return billed;
}

}  // namespace velkora::app
