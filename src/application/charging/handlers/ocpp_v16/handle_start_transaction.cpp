#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::v16 {

namespace {

const log::Logger kLog("ocpp");

nlohmann::json start_answer(ocpp::AuthorizationStatus status, std::int64_t transaction_id) {
    return ocpp::to_json(ocpp::StartTransactionResponse{.id_tag_info = {.status = status}, .transaction_id = transaction_id});
}

}  // namespace

boost::asio::awaitable<V16Answer> handle_start_transaction(const OcppHandlerV16& handler,
                                                           const nlohmann::json& payload) {
    auto request = read_request<ocpp::StartTransactionRequest>(payload);
    if (!request) {
        co_return std::unexpected(
            formation_violation(handler, "Failed to parse StartTransaction", std::move(request.error())));
    }
    // Ranges were checked on reading.
    const auto connector_id = static_cast<std::uint32_t>(request->connector_id);
    const auto meter_start = static_cast<std::int32_t>(request->meter_start);
    kLog.with(log::Level::info, "StartTransaction",
              {{"charge_point_id", handler.charge_point_id()},
               {"connector_id", connector_id},
               {"id_tag", request->id_tag},
               {"meter_start", meter_start}});

    auto& service = handler.charge_points();
    auto authorized = co_await service.authorize(request->id_tag);
    if (!authorized) {
        co_return start_answer(ocpp::AuthorizationStatus::Invalid, 0);
    }
    auto started = co_await service.start_transaction(handler.charge_point_id(), connector_id, request->id_tag, meter_start);
    if (!started) {
        kLog.with(log::Level::error, "Failed to start transaction",
                  {{"charge_point_id", handler.charge_point_id()}, {"error", started.error()}});
        co_return start_answer(ocpp::AuthorizationStatus::Invalid, 0);
    }

    handler.events().publish(TransactionStartedEvent{
        .charge_point_id = handler.charge_point_id(),
        .connector_id = connector_id,
        .transaction_id = started->id,
        .id_tag = request->id_tag,
        .meter_start = meter_start,
        // The station's time of the start (valid: checked on reading); the record keeps ours.
        .timestamp = shared::parse_rfc3339(request->timestamp).value_or(shared::utc_now()),
        .external_order_id = started->external_order_id});
    co_return start_answer(ocpp::AuthorizationStatus::Accepted, started->id);
}

}  // namespace velkora::app::v16
