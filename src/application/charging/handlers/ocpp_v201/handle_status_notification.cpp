/*
 * Records the status a station reports for an EVSE and answers only after the storing step has
 * finished. The reported status takes two forms: a domain status for storage, and the station's
 * own wording for the log and the change event. Both go to record_connector_status in one call,
 * and its result decides between an empty response and a storage refusal.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/handlers/station_flows.hpp"

namespace velkora::app::v201 {

namespace {

// Five reported states map onto the domain's states, four of them by the same name.
domain::ConnectorStatus stored_status(msg::ConnectorStatusEnum status) {
    switch (status) {
        case msg::ConnectorStatusEnum::Available: return domain::ConnectorStatus::Available;
        // Occupied is stored as Charging, whether or not a transaction is running; this mapping
        // does not look at sessions.
        case msg::ConnectorStatusEnum::Occupied: return domain::ConnectorStatus::Charging;
        case msg::ConnectorStatusEnum::Reserved: return domain::ConnectorStatus::Reserved;
        case msg::ConnectorStatusEnum::Unavailable: return domain::ConnectorStatus::Unavailable;
        case msg::ConnectorStatusEnum::Faulted: return domain::ConnectorStatus::Faulted;
    }
    // Reached only by a value outside the enumerators; it then counts as Unavailable rather than
    // as free to use.
    return domain::ConnectorStatus::Unavailable;
}

}  // namespace

// The EVSE id is the connector number the status is stored under; the 2.0.1 connector id is
// only logged.
Answer<msg::StatusNotificationRequest> handle_status_notification(Handler& handler, const msg::StatusNotificationRequest& request) {
    const auto evse_id = static_cast<std::int32_t>(request.evse_id);  // range checked on reading

    const auto status_name = msg::to_string(request.connector_status);
    kLog.with(log::Level::info, "V201 StatusNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"evse_id", evse_id},
               {"connector_id", request.connector_id},
               {"status", status_name}});

    // The event keeps the reported status text, so for Occupied it differs from the stored
    // Charging. A report for EVSE 2, connector 1 carries connector_id 2 here.
    ConnectorStatusChangedEvent event{.charge_point_id = handler.charge_point_id(),
                                      .connector_id = static_cast<std::uint32_t>(evse_id),
                                      .status = std::string(status_name),
                                      .error_code = std::nullopt,
                                      .info = std::nullopt,
                                      .timestamp = request.timestamp.instant()};
    const bool stored = co_await record_connector_status(handler.services(), evse_id,
                                                         stored_status(request.connector_status), std::move(event));
    // A failed store is returned as an error, so the station does not get the normal response for
    // a status that was not kept.
    if (!stored) co_return std::unexpected(storage_refusal());
    co_return msg::StatusNotificationResponse{};
}

}  // namespace velkora::app::v201
