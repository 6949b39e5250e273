/*
 * Turns a stopped session and its connector's price into the figures of a bill. price_session gets
 * the energy from delivered_energy_wh, prices it through energy_amount and puts the one amount
 * into both the bill and the connector's charge. Nothing is stored or kept between calls, and a
 * refusal returns as a failed Result without partial figures.
 */
#include "domain/billing/pricing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace velkora::domain {

std::int64_t delivered_energy_wh(std::int64_t meter_start, std::int64_t meter_stop) {
    // Both readings are within a register's range (or 1.6's 32 bits), so the difference fits.
    return std::max<std::int64_t>(0, meter_stop - meter_start);
}

shared::Result<std::int64_t> energy_amount(std::int32_t transaction_id, std::int64_t energy_wh,
                                           std::int64_t price_per_kwh) {
    // In 128 bits: a whole register at the highest price passes 64 bits before the division.
    __extension__ using Wide = __int128;
    // Multiplying first keeps the part below a whole kWh: 1500 Wh at 2001 gives 3001500 / 1000 =
    // 3001, while dividing first would bill 2001.
    const Wide amount = static_cast<Wide>(energy_wh) * price_per_kwh / 1000;  // truncates toward zero
    // Must precede the narrowing cast, which would silently change an amount that does not fit.
    if (amount < std::numeric_limits<std::int64_t>::min() || amount > std::numeric_limits<std::int64_t>::max()) {
        return shared::fail(shared::DomainError::validation(
            fmt::format("Billing amount out of range for transaction {}", transaction_id)));
    }
    return static_cast<std::int64_t>(amount);
}

shared::Result<PricedSession> price_session(const Transaction& transaction, const ConnectorPricing& pricing,
                                            const BillingRules& /*rules*/) {
    using shared::DomainError;
    if (!transaction.stopped_at) return shared::fail(DomainError::validation("Cannot calculate billing for active transaction"));
    PricedSession out;
    // Without a stop reading the start stands in, so the session bills 0 Wh instead of failing.
    const std::int64_t meter_stop = transaction.meter_stop.value_or(transaction.meter_start);
    const std::int64_t energy_wh = delivered_energy_wh(transaction.meter_start, meter_stop);
    // energy_wh is already clamped, so the difference is taken again: 500 to 480 bills 0 Wh and
    // reports -20.
    if (const std::int64_t raw = meter_stop - transaction.meter_start; raw < 0)
        out.negative_energy_wh = raw;
    const auto priced_amount = energy_amount(transaction.id, energy_wh, pricing.price_per_kwh);
    if (!priced_amount) return shared::fail(priced_amount.error());
    const std::int64_t amount = *priced_amount;
    const std::int64_t duration_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(*transaction.stopped_at - transaction.started_at).count();
    out.bill = BillingUpdate{.transaction_id = transaction.id,
                             .energy_wh = energy_wh,
                             .energy_cost = amount,
                             .time_cost = 0,
                             .session_fee = 0,
                             .total_cost = amount,
                             .currency = pricing.currency,
                             .duration_seconds = duration_seconds,
                             .billing_status = BillingStatus::Calculated};
    // Holds the whole session here; for a repeated bill plan_bill then subtracts what the counters
    // already hold, leaving out.bill whole.
    out.charge = ConnectorCharge{.charge_point_id = transaction.charge_point_id,
                                 .connector_id = transaction.connector_id,
                                 .energy_wh = energy_wh,
                                 .amount = amount};
    out.price_per_kwh = pricing.price_per_kwh;
    out.meter_start = transaction.meter_start;
    out.meter_stop = meter_stop;
    return out;
}

}  // namespace velkora::domain
