/*
 * Builds the two events of a stopped transaction, converting Wh to kWh, minor currency units to
 * major ones and seconds to minutes. billed_event needs a bill; stopped_event takes the session's
 * own data from StoppedTransaction and only energy, cost and currency from the bill, so it also
 * works without one.
 */
#include "application/charging/handlers/common/stop_events.hpp"

namespace velkora::app {

TransactionBilledEvent billed_event(const std::string& charge_point_id, const BillingResult& billing,
                                    UtcTime timestamp) {
    // For example, 7250 Wh becomes 7.25 kWh, 5400 seconds become 90 minutes and 1250 minor units
    // become 12.5.
    return TransactionBilledEvent{.charge_point_id = charge_point_id,
                                  .transaction_id = billing.transaction_id,
                                  .energy_kwh = kilowatt_hours(billing.energy_wh),
                                  .duration_minutes = static_cast<double>(billing.duration_seconds) / 60.0,
                                  .energy_cost = major_units(billing.energy_cost),
                                  .time_cost = major_units(billing.time_cost),
                                  .session_fee = major_units(billing.session_fee),
                                  .total_cost = major_units(billing.total_cost),
                                  .currency = billing.currency,
                                  .timestamp = timestamp,
                                  .price_per_kwh = major_units(billing.price_per_kwh)};
}

TransactionStoppedEvent stopped_event(StoppedTransaction stopped, const BillingResult* billing) {
    // `stopped` is this function's own object, so its strings are moved out. `billing` may be null
    // and is tested at each of its three uses; meter_stop is passed on as given even then.
    return TransactionStoppedEvent{
        .charge_point_id = std::move(stopped.charge_point_id),
        .transaction_id = stopped.transaction_id,
        .id_tag = std::move(stopped.id_tag),
        .meter_stop = stopped.meter_stop,
        .energy_consumed_kwh = billing ? kilowatt_hours(billing->energy_wh) : 0.0,
        .total_cost = billing ? major_units(billing->total_cost) : 0.0,
        .currency = billing ? billing->currency : std::string(kDefaultCurrency),
        .reason = std::move(stopped.reason),
        .timestamp = stopped.timestamp,
        .external_order_id = std::move(stopped.external_order_id)};
}

}  // namespace velkora::app
