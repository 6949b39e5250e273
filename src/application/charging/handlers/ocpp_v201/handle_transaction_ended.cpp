#include "application/charging/handlers/billing_on_stop.hpp"
#include "application/charging/handlers/ocpp_v201/transaction_event.hpp"
#include "application/charging/services/billing.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v201 {

namespace {

// The reading the session closes at: the Ended event's own, else the last one stored from
// Updated events or meter values, else the start reading (nothing delivered).
std::int32_t closing_meter_value(const TransactionEventFacts& facts, const domain::Transaction& transaction) {
    if (const auto energy = saturating_int32(facts.readings.energy_wh)) return *energy;
    return transaction.last_meter_value.value_or(transaction.meter_start);
}

}  // namespace

// Stops the EVSE's Active transaction, bills it and announces it. The station is answered `{}`
// in every case; billing is not its concern.
boost::asio::awaitable<msg::TransactionEventResponse> handle_ended(Handler& handler, const TransactionEventFacts& facts) {
    const std::string& cp = handler.charge_point_id();
    std::optional<std::string> reason;
    if (const auto& stopped_reason = facts.request.transaction_info.stopped_reason) {
        reason = std::string(msg::to_string(*stopped_reason));
    }

    auto found =
        co_await handler.charge_points().transactions().get_active_transaction_for_connector(cp, facts.evse_id);
    if (!found) {
        kLog.with(log::Level::error, "V201: Failed to look up transaction for Ended event",
                  {{"charge_point_id", cp}, {"error", found.error().display()}});
        co_return msg::TransactionEventResponse{};
    }
    // Also a repeated Ended: the session was closed and billed by the first one.
    if (!*found) {
        kLog.with(
            log::Level::warn, "V201: No active transaction found for Ended event",
            {{"charge_point_id", cp}, {"v201_tx_id", facts.station_transaction_id()}, {"evse_id", facts.evse_id}});
        co_return msg::TransactionEventResponse{};
    }
    const auto transaction = std::move(**found);
    const std::int32_t meter_stop = closing_meter_value(facts, transaction);

    const BillingTexts texts{.billed = "V201: Transaction billing calculated", .failed = "V201: Failed to calculate billing"};
    auto stopped = co_await stop_and_bill_transaction(handler.billing(), handler.events(), cp, transaction.id, meter_stop,
                                                      reason, facts.timestamp, texts);
    if (!stopped) {
        kLog.with(log::Level::error, "V201: Failed to stop transaction",
                  {{"charge_point_id", cp}, {"transaction_id", transaction.id}, {"error", stopped.error().display()}});
        co_return msg::TransactionEventResponse{};
    }
    // Another stop path closed it in the meantime and billed it there.
    if (!stopped->stopped_now) co_return msg::TransactionEventResponse{};
    // Without a bill the stop still goes out, with no energy and no cost.
    const auto figures = stop_figures(stopped->bill);
    handler.events().publish(
        TransactionStoppedEvent{.charge_point_id = cp,
                                .transaction_id = transaction.id,
                                .id_tag = facts.id_token.empty() ? std::nullopt : std::optional(facts.id_token),
                                .meter_stop = meter_stop,
                                .energy_consumed_kwh = figures.energy_consumed_kwh,
                                .total_cost = figures.total_cost,
                                .currency = figures.currency,
                                .reason = std::move(reason),
                                .timestamp = facts.timestamp,
                                .external_order_id = transaction.external_order_id});
    co_return msg::TransactionEventResponse{};
}

}  // namespace velkora::app::v201
