#include "domain/billing/bill_plan.hpp"

#include <string>

namespace velkora::domain {

namespace {

shared::DomainError session_not_found(std::int32_t id) {
    return shared::DomainError::not_found("Transaction", "id", std::to_string(id));
}

// Stops the Active session at the reading the request chose.
StopChange stop_active(const Transaction& session, const StopRequest& request, shared::UtcTime now) {
    StopChange change{.effect = StopEffect::stopped, .session = session, .bill = BillKind::first};
    auto& t = change.session;
    if (t.start_reading_pending && (request.start_wh || request.reading == StopReading::given)) {
        // No reading arrived before the stop (one would have set the start): the stop's own Begin
        // reading, else its stop reading.
        t.meter_start = request.start_wh.value_or(request.meter_stop);
        t.start_reading_pending = false;
        change.start_taken = true;
    }
    // A remote or forced stop before any reading leaves the start to the station's final reading;
    // nothing delivered is known until then.
    std::int64_t meter_stop = request.meter_stop;
    if (request.reading == StopReading::last_stored)
        meter_stop = t.meter_stop.value_or(t.last_meter_value.value_or(t.meter_start));
    else if (request.reading == StopReading::start)
        meter_stop = t.meter_start;
    t.meter_stop = meter_stop;
    t.stopped_at = now;
    t.stop_reason = request.stop_reason;
    t.status = TransactionStatus::Completed;
    return change;
}

// Closed by the server before the station reported its own stop.
bool closed_early(const Transaction& t) {
    return t.stop_reason == kRemoteStopReason || t.stop_reason == kForceStopReason;
}

// The station's final reading of a session the server closed early, taken once: a higher one
// raises it and the bill is made again for the whole session.
StopChange take_final_reading(const StoredSession& stored, const StopRequest& request) {
    StopChange change{.session = stored.session, .take_final_reading = true};
    const auto& t = stored.session;
    if (request.reading != StopReading::given || !t.meter_stop) return change;
    if (t.start_reading_pending) {
        // Closed before its first reading: the final one starts it (its Begin reading first).
        change.session.meter_start = request.start_wh.value_or(request.meter_stop);
        change.session.start_reading_pending = false;
        change.start_taken = true;
    } else if (request.meter_stop <= *t.meter_stop) {
        return change;
    }
    change.effect = StopEffect::raised;
    change.previous_meter_stop = *t.meter_stop;
    change.session.meter_stop = request.meter_stop;
    if (!stored.billed_total) {
        change.bill = BillKind::first;  // its first bill had failed
        return change;
    }
    change.bill = BillKind::again;
    change.counted_before = ConnectorCharge{.charge_point_id = t.charge_point_id,
                                            .connector_id = t.connector_id,
                                            .energy_wh = delivered_energy_wh(t.meter_start, *t.meter_stop),
                                            .amount = *stored.billed_total};
    return change;
}

}  // namespace

shared::Result<StopChange> plan_stop(const StoredSession& stored, const StopRequest& request, shared::UtcTime now) {
    const auto& t = stored.session;
    if (request.charge_point_id && t.charge_point_id != *request.charge_point_id)
        return shared::fail(session_not_found(request.transaction_id));
    if (t.status == TransactionStatus::Active) return stop_active(t, request, now);
    if (request.final_reading && !stored.final_reading_taken && closed_early(t))
        return take_final_reading(stored, request);
    return StopChange{.session = t};
}

StopChange plan_missing_bill(const StoredSession& stored) {
    StopChange change{.session = stored.session};
    if (!stored.billed_total && stored.session.stopped_at) change.bill = BillKind::first;
    return change;
}

shared::Result<PricedSession> plan_bill(const StopChange& change, const ConnectorPricing& pricing,
                                        const BillingRules& rules) {
    auto priced = price_session(change.session, pricing, rules);
    if (!priced) return priced;
    priced->charge.energy_wh -= change.counted_before.energy_wh;
    priced->charge.amount -= change.counted_before.amount;
    return priced;
}

}  // namespace velkora::domain
