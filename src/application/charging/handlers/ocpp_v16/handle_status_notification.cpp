/*
 * Passes a connector's reported status to the status flow in station_flows.hpp, both as a parsed
 * domain status and as an event holding the status and error code as text. The station gets its
 * empty confirmation only if that flow reports success, otherwise a storage refusal.
 */
#include "application/charging/handlers/ocpp_v16/actions.hpp"
#include "application/charging/handlers/station_flows.hpp"

namespace velkora::app::v16 {

Answer<ocpp::StatusNotificationRequest> handle_status_notification(Handler& handler,
                                                                   const ocpp::StatusNotificationRequest& request) {
    const auto status_name = ocpp::to_string(request.status);
    const auto error_code = ocpp::to_string(request.error_code);
    // In 1.6, connector 0 stands for the charge point as a whole; it is passed on like any other
    // number.
    const auto connector_id = static_cast<std::int32_t>(request.connector_id);  // range checked on reading
    kLog.with(log::Level::info, "StatusNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"connector_id", connector_id},
               {"status", status_name},
               {"error_code", error_code}});

    // The nine 1.6 statuses and ours correspond by name.
    ConnectorStatusChangedEvent event{
        .charge_point_id = handler.charge_point_id(),
        .connector_id = static_cast<std::uint32_t>(connector_id),
        .status = std::string(status_name),
        .error_code = std::string(error_code),
        .info = request.info,
        .timestamp = request.timestamp ? request.timestamp->instant() : shared::utc_now()};
    // The event is moved into the flow and not published here, so it must not be used after this
    // call.
    const bool stored = co_await record_connector_status(handler.services(), connector_id,
                                                         domain::parse_connector_status(status_name), std::move(event));
    if (!stored) co_return std::unexpected(storage_refusal());
    co_return ocpp::StatusNotificationResponse{};
}

}  // namespace velkora::app::v16
