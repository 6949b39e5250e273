#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/billing_on_stop.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v16 {

namespace {

// Whether the tag presented at the stop may end the session: the starting tag or a child of it.
// It decides the answer only; the session is stopped either way.
boost::asio::awaitable<bool> stop_tag_accepted(Handler& handler, std::int32_t transaction_id,
                                               const std::string& stop_id_tag,
                                               const shared::Result<std::optional<domain::Transaction>>& stored) {
    if (!stored || !*stored) {
        kLog.with(log::Level::warn, "Cannot verify id_tag — transaction not found in DB",
                  {{"charge_point_id", handler.charge_point_id()}, {"transaction_id", transaction_id}});
        co_return false;
    }
    const auto& start_id_tag = (*stored)->id_tag;
    if (stop_id_tag == start_id_tag) co_return true;

    const auto parent = co_await handler.charge_points().tags().get_parent_id_tag(stop_id_tag);
    const bool via_parent = parent && *parent && **parent == start_id_tag;
    kLog.with(via_parent ? log::Level::info : log::Level::warn,
              via_parent ? "StopTransaction authorized via parent id_tag"
                         : "StopTransaction id_tag mismatch — possible unauthorized stop",
              {{"charge_point_id", handler.charge_point_id()},
               {"transaction_id", transaction_id},
               {"stop_id_tag", stop_id_tag},
               {"start_id_tag", start_id_tag}});
    co_return via_parent;
}

ocpp::StopTransactionResponse stop_answer(bool accepted) {
    using enum ocpp::AuthorizationStatus;
    return ocpp::StopTransactionResponse{.id_tag_info = ocpp::IdTagInfo{.status = accepted ? Accepted : Invalid}};
}

}  // namespace

Answer<ocpp::StopTransactionRequest> handle_stop_transaction(Handler& handler,
                                                             const ocpp::StopTransactionRequest& request) {
    const auto& charge_point_id = handler.charge_point_id();
    // Ranges were checked on reading.
    const auto transaction_id = static_cast<std::int32_t>(request.transaction_id);
    const auto meter_stop = static_cast<std::int32_t>(request.meter_stop);
    kLog.with(log::Level::info, "StopTransaction",
              {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}, {"meter_stop", meter_stop}});

    auto& service = handler.charge_points();
    const auto stored = co_await service.transactions().get_transaction(transaction_id);
    bool accepted = true;  // no tag presented: nothing to verify
    if (request.id_tag) accepted = co_await stop_tag_accepted(handler, transaction_id, *request.id_tag, stored);
    auto external_order_id = stored && *stored ? (*stored)->external_order_id : std::nullopt;

    const auto reason = request.reason.transform([](ocpp::Reason r) { return std::string(ocpp::to_string(r)); });
    // The station's time of the stop; the record keeps ours.
    const auto stop_time = request.timestamp.instant();
    // The stop and its bill are stored together before the answer goes out.
    // Named: g++ 12 destroys temporaries passed to a coroutine twice.
    std::optional<std::string> stored_reason = reason.value_or("");
    auto stopped = co_await stop_and_bill_transaction(handler.billing(), handler.events(), charge_point_id,
                                                      transaction_id, meter_stop, stored_reason, stop_time);
    service.limits().forget_limit_stop(transaction_id);
    if (!stopped) {
        kLog.with(log::Level::error, "Failed to stop transaction",
                  {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}, {"error", stopped.error()}});
        co_return stop_answer(accepted);
    }
    // A repeated stop of a finished session changes nothing and bills nothing.
    if (!stopped->stopped_now) co_return stop_answer(accepted);
    const auto& bill = stopped->bill;

    auto figures = stop_figures(bill);
    handler.events().publish(TransactionStoppedEvent{.charge_point_id = charge_point_id,
                                                     .transaction_id = transaction_id,
                                                     .id_tag = request.id_tag,
                                                     .meter_stop = meter_stop,
                                                     .energy_consumed_kwh = figures.energy_consumed_kwh,
                                                     .total_cost = figures.total_cost,
                                                     .currency = std::move(figures.currency),
                                                     .reason = reason,
                                                     .timestamp = stop_time,
                                                     .external_order_id = std::move(external_order_id)});
    co_return stop_answer(accepted);
}

}  // namespace velkora::app::v16
