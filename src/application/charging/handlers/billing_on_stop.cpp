/*
 * Turns a bill's integer figures into the floating-point ones the events carry.
 * transaction_billed_event fills a whole event, while stop_figures picks only energy, total and
 * currency and also accepts a missing bill; both use the same two conversions, so their figures
 * agree.
 */
#include "application/charging/handlers/billing_on_stop.hpp"

namespace velkora::app {

// The cast comes before the division to keep the fraction: 1250 gives 12.5, not 12.
double major_units(std::int64_t minor) { return static_cast<double>(minor) / 100.0; }
double kwh(std::int64_t wh) { return static_cast<double>(wh) / 1000.0; }

TransactionBilledEvent transaction_billed_event(const BillingResult& bill, std::string charge_point_id,
                                                UtcTime timestamp) {
    return TransactionBilledEvent{.charge_point_id = std::move(charge_point_id),
                                  .transaction_id = bill.transaction_id,
                                  .energy_kwh = kwh(bill.energy_wh),
                                  .duration_minutes = static_cast<double>(bill.duration_seconds) / 60.0,
                                  .energy_cost = major_units(bill.energy_cost),
                                  .time_cost = major_units(bill.time_cost),
                                  .session_fee = major_units(bill.session_fee),
                                  .total_cost = major_units(bill.total_cost),
                                  .currency = bill.currency,
                                  .timestamp = timestamp,
                                  .price_per_kwh = major_units(bill.price_per_kwh)};
}

StopFigures stop_figures(const std::optional<BillingResult>& bill) {
    // The empty braces take the member defaults, so the currency is domain::kDefaultCurrency, not
    // an empty string.
    if (!bill) return {};
    return StopFigures{kwh(bill->energy_wh), major_units(bill->total_cost), bill->currency};
}

}  // namespace velkora::app
