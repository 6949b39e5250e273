#include "application/charging/handlers/ocpp_v201/transaction_event.hpp"
#include "application/charging/services/billing.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/session_stop.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v201 {

namespace {

StopLogLines ended_lines() {
    auto lines = station_billing_lines("V201: Transaction billing calculated", "V201: Failed to calculate billing");
    lines.raised = "V201: Final meter reading completed the stopped transaction";
    return lines;
}

SessionStopRequest ended_stop(const TransactionEventFacts& facts, domain::StopRequest stop,
                              std::optional<std::string> reason) {
    return SessionStopRequest{.stop = std::move(stop),
                              .time = facts.timestamp,
                              .id_tag = facts.id_token.empty() ? std::nullopt : std::optional(facts.id_token),
                              .reason = std::move(reason)};
}

}  // namespace

// Stops the session the station names by its own transaction id (else, when that id names none,
// the EVSE's Active session that carries no station id) at the Ended event's own reading (else
// the last one stored from Updated events or meter values, else the start reading), bills it and
// announces it. A session a remote or forced stop closed early is raised to a higher reading of its
// Ended event, once. Billing is not the station's concern: it is answered `{}`, or with the
// `idTokenInfo` of a token it sent, unless storage failed (then it sends the event again).
EventAnswer handle_ended(Handler& handler, const TransactionEventFacts& facts) {
    const std::string& cp = handler.charge_point_id();
    std::optional<std::string> reason;
    if (const auto& stopped_reason = facts.request.transaction_info.stopped_reason) {
        reason = std::string(msg::to_string(*stopped_reason));
    }
    const auto reading = facts.readings.stored();
    domain::StopRequest stop{.meter_stop = reading.last_meter_value.value_or(0),
                             .stop_reason = reason,
                             .reading = reading.last_meter_value ? domain::StopReading::given
                                                                 : domain::StopReading::last_stored,
                             .start_wh = reading.start_wh,
                             .charge_point_id = cp,
                             .station_transaction_id = facts.station_transaction_id(),
                             .connector_id = static_cast<std::int32_t>(facts.evse_id),
                             .final_reading = true};
    SessionStop stops(handler.billing(), handler.events());
    const auto lines = ended_lines();
    auto stopped = co_await stops.stop(ended_stop(facts, std::move(stop), std::move(reason)), lines);
    if (!stopped) {
        kLog.with(log::Level::error, "V201: Failed to stop transaction",
                  {{"charge_point_id", cp},
                   {"v201_tx_id", facts.station_transaction_id()},
                   {"error", stopped.error().display()}});
        if (stopped.error().is_storage_error()) co_return std::unexpected(storage_refusal());
        co_return co_await token_answer(handler, facts, std::nullopt);
    }
    // The expected end of a remote or forced stop: the station's final reading, no higher than the
    // one the session was closed at, so its bill stands.
    if (stopped->final_reading_taken && stopped->effect != domain::StopEffect::raised) {
        kLog.with(log::Level::info, "V201: Ended completed the transaction a remote or forced stop had closed",
                  {{"charge_point_id", cp},
                   {"v201_tx_id", facts.station_transaction_id()},
                   {"transaction_id", stopped->transaction.id}});
    } else if (!stopped->stopped_now && stopped->effect != domain::StopEffect::raised) {
        // Also a repeated Ended: the session was closed and billed by the first one.
        kLog.with(
            log::Level::warn, "V201: No active transaction found for Ended event",
            {{"charge_point_id", cp}, {"v201_tx_id", facts.station_transaction_id()}, {"evse_id", facts.evse_id}});
    }
    co_return co_await token_answer(handler, facts, std::nullopt);
}

}  // namespace velkora::app::v201
