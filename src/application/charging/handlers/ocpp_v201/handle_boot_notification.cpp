/*
 * Registers a booting 2.0.1 station and tells it the time and its heartbeat interval. The identity
 * from the request goes to the shared record_boot, and its result decides between a refusal and an
 * Accepted response.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/handlers/station_flows.hpp"

namespace velkora::app::v201 {

Answer<msg::BootNotificationRequest> handle_boot_notification(Handler& handler, const msg::BootNotificationRequest& request) {
    const auto& station = request.charging_station;
    kLog.with(log::Level::info, "V201 BootNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"vendor", station.vendor_name},
               {"model", station.model},
               {"reason", msg::to_string(request.reason)}});

    // ICCID and IMSI sit in the optional modem member, so a station without one leaves both empty.
    // The meter fields stay empty because a 2.0.1 BootNotification does not carry them.
    StationIdentity identity{.vendor = station.vendor_name,
                             .model = station.model,
                             .serial_number = station.serial_number,
                             .firmware_version = station.firmware_version,
                             .iccid = station.modem ? station.modem->iccid : std::nullopt,
                             .imsi = station.modem ? station.modem->imsi : std::nullopt,
                             .meter_type = std::nullopt,
                             .meter_serial_number = std::nullopt};
    // A registration that storage could not take is sent again; another failure is accepted.
    const bool stored = co_await record_boot(handler.services(), handler.charge_point_id(), std::move(identity),
                                             domain::OcppVersion::V201);
    // Returning here keeps the station from being told Accepted while its registration is not
    // stored.
    if (!stored) co_return std::unexpected(storage_refusal());

    // The time is taken after the storage call, so waiting for storage does not make it stale.
    co_return msg::BootNotificationResponse{.current_time = shared::ocpp::DateTime::z(shared::utc_now()),
                                                         .interval = handler.services().heartbeat_interval,
                                                         .status = msg::RegistrationStatusEnum::Accepted};
}

}  // namespace velkora::app::v201
