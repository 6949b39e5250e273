#include "domain/billing/pricing.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>

namespace velkora::domain {

namespace {

bool fits_int32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

shared::Result<PricedSession> price_session(const Transaction& transaction, std::int64_t price_per_kwh,
                                            const std::string& currency) {
    using shared::DomainError;
    if (!transaction.stopped_at) return shared::fail(DomainError::validation("Cannot calculate billing for active transaction"));
    PricedSession out;
    std::int64_t energy_wh = transaction.meter_stop ? std::int64_t{*transaction.meter_stop} - transaction.meter_start : 0;
    if (energy_wh < 0) {
        // A meter that went backwards never gives money back.
        out.negative_energy_wh = energy_wh;
        energy_wh = 0;
    }
    std::int64_t product = 0;
    if (__builtin_mul_overflow(energy_wh, price_per_kwh, &product) || !fits_int32(energy_wh) ||
        !fits_int32(product / 1000)) {
        return shared::fail(
            DomainError::validation(fmt::format("Billing amount out of range for transaction {}", transaction.id)));
    }
    const std::int64_t amount = product / 1000;  // truncates toward zero
    const std::int64_t duration_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(*transaction.stopped_at - transaction.started_at).count();
    out.bill = BillingUpdate{.transaction_id = transaction.id,
                             .energy_wh = static_cast<std::int32_t>(energy_wh),
                             .energy_cost = static_cast<std::int32_t>(amount),
                             .time_cost = 0,
                             .session_fee = 0,
                             .total_cost = static_cast<std::int32_t>(amount),
                             .currency = currency,
                             .duration_seconds = duration_seconds,
                             .billing_status = BillingStatus::Calculated};
    out.charge = ConnectorCharge{.charge_point_id = transaction.charge_point_id,
                                 .connector_id = transaction.connector_id,
                                 .energy_wh = energy_wh,
                                 .amount = amount};
    out.price_per_kwh = price_per_kwh;
    out.meter_start = transaction.meter_start;
    out.meter_stop = transaction.meter_stop.value_or(transaction.meter_start);
    return out;
}

}  // namespace velkora::domain
