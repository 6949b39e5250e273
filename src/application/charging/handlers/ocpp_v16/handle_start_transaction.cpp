#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v16 {

namespace {

ocpp::StartTransactionResponse start_answer(ocpp::AuthorizationStatus status, std::int64_t transaction_id) {
    return ocpp::StartTransactionResponse{.id_tag_info = {.status = status}, .transaction_id = transaction_id};
}

}  // namespace

Answer<ocpp::StartTransactionRequest> handle_start_transaction(Handler& handler,
                                                               const ocpp::StartTransactionRequest& request) {
    // Ranges were checked on reading.
    const auto connector_id = static_cast<std::uint32_t>(request.connector_id);
    const auto meter_start = static_cast<std::int32_t>(request.meter_start);
    kLog.with(log::Level::info, "StartTransaction",
              {{"charge_point_id", handler.charge_point_id()},
               {"connector_id", connector_id},
               {"id_tag", request.id_tag},
               {"meter_start", meter_start}});

    // The tag check and the start commit together, before the answer goes out.
    // Named: g++ 12 destroys temporaries passed to a coroutine twice.
    TransactionStart start{.charge_point_id = handler.charge_point_id(),
                           .connector_id = connector_id,
                           .id_tag = request.id_tag,
                           .meter_start = meter_start};
    auto started = co_await handler.charge_points().transactions().start_transaction(std::move(start));
    if (!started) {
        kLog.with(log::Level::error, "Failed to start transaction",
                  {{"charge_point_id", handler.charge_point_id()}, {"error", started.error()}});
        // Not stored is no verdict on the card: the station sends the start again.
        if (started.error().is_storage_error()) co_return std::unexpected(storage_refusal());
        co_return start_answer(ocpp::AuthorizationStatus::Invalid, 0);
    }
    if (started->result == domain::StartResult::refused) co_return start_answer(ocpp::AuthorizationStatus::Invalid, 0);
    // The same start sent again (its answer was lost): that session, stored and announced once.
    if (started->result == domain::StartResult::repeated) {
        co_return start_answer(ocpp::AuthorizationStatus::Accepted, started->transaction.id);
    }

    handler.events().publish(TransactionStartedEvent{
        .charge_point_id = handler.charge_point_id(),
        .connector_id = connector_id,
        .transaction_id = started->transaction.id,
        .id_tag = request.id_tag,
        .meter_start = meter_start,
        // The station's time of the start (valid: checked on reading); the record keeps ours.
        .timestamp = request.timestamp.instant(),
        .external_order_id = started->transaction.external_order_id});
    co_return start_answer(ocpp::AuthorizationStatus::Accepted, started->transaction.id);
}

}  // namespace velkora::app::v16
