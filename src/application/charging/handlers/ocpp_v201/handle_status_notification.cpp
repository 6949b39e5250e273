#include "application/charging/handlers/ocpp_v201/common.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v201 {

namespace {

constexpr std::string_view kFailure = "V201: Failed to parse StatusNotification";

domain::ConnectorStatus stored_status(msg::ConnectorStatusEnum status) {
    switch (status) {
        case msg::ConnectorStatusEnum::Available: return domain::ConnectorStatus::Available;
        case msg::ConnectorStatusEnum::Occupied: return domain::ConnectorStatus::Charging;
        case msg::ConnectorStatusEnum::Reserved: return domain::ConnectorStatus::Reserved;
        case msg::ConnectorStatusEnum::Unavailable: return domain::ConnectorStatus::Unavailable;
        case msg::ConnectorStatusEnum::Faulted: return domain::ConnectorStatus::Faulted;
    }
    return domain::ConnectorStatus::Unavailable;
}

}  // namespace

// The EVSE id is the connector number the status is stored under; the 2.0.1 connector id is
// only logged.
boost::asio::awaitable<CallAnswer> handle_status_notification(OcppHandlerV201& handler, const Json& payload) {
    auto request = read_request<msg::StatusNotificationRequest>(handler, payload, kFailure);
    if (!request) co_return std::unexpected(std::move(request.error()));
    auto evse_id = read_id("evseId", request->evse_id);
    if (!evse_id) co_return std::unexpected(refuse_payload(handler, kFailure, std::move(evse_id.error())));
    auto timestamp = read_time("timestamp", request->timestamp);
    if (!timestamp) co_return std::unexpected(refuse_payload(handler, kFailure, std::move(timestamp.error())));

    const auto status_name = msg::to_string(request->connector_status);
    kLog.with(log::Level::info, "V201 StatusNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"evse_id", *evse_id},
               {"connector_id", request->connector_id},
               {"status", status_name}});

    const auto stored = co_await handler.charge_points().update_connector_status(
        handler.charge_point_id(), *evse_id, stored_status(request->connector_status));
    (void)stored;

    handler.events().publish(ConnectorStatusChangedEvent{.charge_point_id = handler.charge_point_id(),
                                                         .connector_id = static_cast<std::uint32_t>(*evse_id),
                                                         .status = std::string(status_name),
                                                         .error_code = std::nullopt,
                                                         .info = std::nullopt,
                                                         .timestamp = *timestamp});
    co_return Json::object();
}

}  // namespace velkora::app::v201
