/*
 * Stores what a station says about itself at boot and accepts the station only if that succeeded.
 * The identity fields go to the boot flow in station_flows.hpp, and its result decides between a
 * storage refusal and an Accepted answer with the current UTC time and the heartbeat interval.
 */
#include "application/charging/handlers/ocpp_v16/actions.hpp"
#include "application/charging/handlers/station_flows.hpp"

namespace velkora::app::v16 {

Answer<ocpp::BootNotificationRequest> handle_boot_notification(Handler& handler,
                                                               const ocpp::BootNotificationRequest& request) {
    kLog.with(log::Level::info, "BootNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"vendor", request.charge_point_vendor},
               {"model", request.charge_point_model}});

    // A named object moved into the call, not a temporary, because g++ 12 destroys temporaries
    // passed to a coroutine twice.
    StationIdentity identity{.vendor = request.charge_point_vendor,
                             .model = request.charge_point_model,
                             .serial_number = request.charge_point_serial_number,
                             .firmware_version = request.firmware_version,
                             .iccid = request.iccid,
                             .imsi = request.imsi,
                             .meter_type = request.meter_type,
                             .meter_serial_number = request.meter_serial_number};
    const bool stored = co_await record_boot(handler.services(), handler.charge_point_id(), std::move(identity),
                                             domain::OcppVersion::V16);
    if (!stored) co_return std::unexpected(storage_refusal());
    // The interval is in seconds: 300 unless the services were set up with another value.
    co_return ocpp::BootNotificationResponse{.status = ocpp::RegistrationStatus::Accepted,
                                             .current_time = shared::ocpp::DateTime::z(shared::utc_now()),
                                             .interval = handler.services().heartbeat_interval};
}

}  // namespace velkora::app::v16
