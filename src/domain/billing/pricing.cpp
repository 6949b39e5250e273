#include "domain/billing/pricing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace velkora::domain {

namespace {

bool fits_int32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

std::int64_t delivered_energy_wh(std::int32_t meter_start, std::int32_t meter_stop) {
    return std::max<std::int64_t>(0, std::int64_t{meter_stop} - meter_start);
}

std::int32_t stored_energy_wh(std::int32_t meter_start, std::int32_t meter_stop) {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(delivered_energy_wh(meter_start, meter_stop), std::numeric_limits<std::int32_t>::max()));
}

shared::Result<std::int64_t> energy_amount(std::int32_t transaction_id, std::int64_t energy_wh,
                                           std::int64_t price_per_kwh) {
    std::int64_t product = 0;
    if (__builtin_mul_overflow(energy_wh, price_per_kwh, &product) || !fits_int32(energy_wh) ||
        !fits_int32(product / 1000)) {
        return shared::fail(shared::DomainError::validation(
            fmt::format("Billing amount out of range for transaction {}", transaction_id)));
    }
    return product / 1000;  // truncates toward zero
}

shared::Result<PricedSession> price_session(const Transaction& transaction, const ConnectorPricing& pricing) {
    using shared::DomainError;
    if (!transaction.stopped_at) return shared::fail(DomainError::validation("Cannot calculate billing for active transaction"));
    PricedSession out;
    const std::int32_t meter_stop = transaction.meter_stop.value_or(transaction.meter_start);
    const std::int64_t energy_wh = stored_energy_wh(transaction.meter_start, meter_stop);
    if (const std::int64_t raw = std::int64_t{meter_stop} - transaction.meter_start; raw < 0)
        out.negative_energy_wh = raw;
    const auto priced_amount = energy_amount(transaction.id, energy_wh, pricing.price_per_kwh);
    if (!priced_amount) return shared::fail(priced_amount.error());
    const std::int64_t amount = *priced_amount;
    const std::int64_t duration_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(*transaction.stopped_at - transaction.started_at).count();
    out.bill = BillingUpdate{.transaction_id = transaction.id,
                             .energy_wh = static_cast<std::int32_t>(energy_wh),
                             .energy_cost = static_cast<std::int32_t>(amount),
                             .time_cost = 0,
                             .session_fee = 0,
                             .total_cost = static_cast<std::int32_t>(amount),
                             .currency = pricing.currency,
                             .duration_seconds = duration_seconds,
                             .billing_status = BillingStatus::Calculated};
    out.charge = ConnectorCharge{.charge_point_id = transaction.charge_point_id,
                                 .connector_id = transaction.connector_id,
                                 .energy_wh = energy_wh,
                                 .amount = amount};
    out.price_per_kwh = pricing.price_per_kwh;
    out.meter_start = transaction.meter_start;
    out.meter_stop = transaction.meter_stop.value_or(transaction.meter_start);
    return out;
}

}  // namespace velkora::domain
