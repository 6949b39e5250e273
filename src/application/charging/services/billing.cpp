#include "application/charging/services/billing.hpp"

#include "domain/repositories/repository_provider.hpp"
#include "shared/logging/log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>

// g++ 12 flags Asio's coroutine frames (allocated by the promise's operator new) as mismatched
// with their delete; the frames are freed by that same promise.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace velkora::app {

using shared::DomainError;

namespace {

const log::Logger kLog("billing");

bool fits_int32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

BillingService::BillingService(std::shared_ptr<domain::RepositoryProvider> repositories)
    : BillingService(std::move(repositories), Settings{}) {}

BillingService::BillingService(std::shared_ptr<domain::RepositoryProvider> repositories, Settings settings)
    : repositories_(std::move(repositories)), settings_(settings) {}

domain::AsyncResult<BillingResult> BillingService::calculate_transaction_billing(std::int32_t transaction_id) {
    co_return co_await shared::retry_with_backoff(
        settings_.retry, shared::kBillingOperation,
        [this, transaction_id] { return calculate_billing_inner(transaction_id); },
        shared::is_transient_database_error);
}

domain::AsyncResult<BillingResult> BillingService::calculate_billing_inner(std::int32_t transaction_id) {
    auto found = co_await repositories_->transactions().find_by_id(transaction_id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (!*found) co_return std::unexpected(DomainError::not_found("Transaction", "id", std::to_string(transaction_id)));
    const auto& transaction = **found;
    if (!transaction.stopped_at) {
        co_return std::unexpected(DomainError::validation("Cannot calculate billing for active transaction"));
    }

    auto station = co_await repositories_->charge_points().find_by_id(transaction.charge_point_id);
    if (!station) co_return std::unexpected(std::move(station.error()));
    if (!*station) co_return std::unexpected(DomainError::not_found("ChargePoint", "id", transaction.charge_point_id));
    const auto* connector = (*station)->find_connector(transaction.connector_id);
    if (!connector) {
        co_return std::unexpected(DomainError::not_found(
            "Connector", "id", fmt::format("{}:{}", transaction.charge_point_id, transaction.connector_id)));
    }
    const std::int64_t price_per_kwh = connector->price_per_kwh;

    std::int64_t energy_wh =
        transaction.meter_stop ? std::int64_t{*transaction.meter_stop} - transaction.meter_start : 0;
    if (energy_wh < 0) {
        // A meter that went backwards never gives money back.
        kLog.with(log::Level::warn, "Negative energy billed as 0",
                  {{"transaction_id", transaction_id},
                   {"meter_start", transaction.meter_start},
                   {"meter_stop", *transaction.meter_stop},
                   {"energy_wh", energy_wh}});
        energy_wh = 0;
    }
    std::int64_t product = 0;
    if (__builtin_mul_overflow(energy_wh, price_per_kwh, &product) || !fits_int32(energy_wh) ||
        !fits_int32(product / 1000)) {
        co_return std::unexpected(
            DomainError::validation(fmt::format("Billing amount out of range for transaction {}", transaction_id)));
    }
    const std::int64_t amount = product / 1000;  // truncates toward zero
    const std::int64_t duration_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(*transaction.stopped_at - transaction.started_at).count();

    const domain::BillingUpdate bill{.transaction_id = transaction_id,
                                     .energy_wh = static_cast<std::int32_t>(energy_wh),
                                     .energy_cost = static_cast<std::int32_t>(amount),
                                     .time_cost = 0,
                                     .session_fee = 0,
                                     .total_cost = static_cast<std::int32_t>(amount),
                                     .currency = connector->currency,
                                     .duration_seconds = duration_seconds,
                                     .billing_status = domain::BillingStatus::Calculated};
    // The bill and the connector counters go in one database transaction, and only once.
    // Named, not a temporary: g++ 12 destroys temporaries passed to a coroutine twice.
    domain::ConnectorCharge charge{.charge_point_id = transaction.charge_point_id,
                                   .connector_id = transaction.connector_id,
                                   .energy_wh = energy_wh,
                                   .amount = amount};
    auto applied = co_await repositories_->billing().apply_billing(bill, std::move(charge));
    if (!applied) co_return std::unexpected(std::move(applied.error()));
    if (!*applied) {
        co_return std::unexpected(
            DomainError::conflict(fmt::format("Transaction {} is already billed", transaction_id)));
    }

    kLog.with(log::Level::info, "Transaction billing calculated (connector pricing)",
              {{"transaction_id", transaction_id},
               {"price_per_kwh", price_per_kwh},
               {"total_cost", amount},
               {"currency", bill.currency},
               {"energy_wh", energy_wh}});
    BillingResult result{bill};
    result.price_per_kwh = price_per_kwh;
    co_return result;
}

}  // namespace velkora::app
