#include "application/charging/handlers/ocpp_v201/common.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v201 {

namespace {
// Stations are told to send a heartbeat every five minutes, whatever the configuration says.
constexpr std::int64_t kHeartbeatIntervalSeconds = 300;
}  // namespace

boost::asio::awaitable<CallAnswer> handle_boot_notification(OcppHandlerV201& handler, const Json& payload) {
    // Some stations leave the reason out although the schema requires it.
    Json completed = payload;
    if (completed.is_object() && !completed.contains("reason")) completed["reason"] = "PowerUp";
    auto request = read_request<msg::BootNotificationRequest>(handler, completed,
                                                              "V201: Failed to deserialize BootNotificationRequest");
    if (!request) co_return std::unexpected(std::move(request.error()));

    auto& station = request->charging_station;
    kLog.with(log::Level::info, "V201 BootNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"vendor", station.vendor_name},
               {"model", station.model},
               {"reason", msg::to_string(request->reason)}});

    StationIdentity identity{.vendor = station.vendor_name,
                             .model = station.model,
                             .serial_number = station.serial_number,
                             .firmware_version = station.firmware_version,
                             .iccid = station.modem ? station.modem->iccid : std::nullopt,
                             .imsi = station.modem ? station.modem->imsi : std::nullopt,
                             .meter_type = std::nullopt,
                             .meter_serial_number = std::nullopt};
    // A failed registration is not the station's concern: it is accepted either way. (Results of
    // co_await are named throughout: g++ 12 destroys a discarded one twice.)
    const auto registered = co_await handler.charge_points().register_or_update(
        handler.charge_point_id(), std::move(identity), domain::OcppVersion::V201);
    (void)registered;

    handler.events().publish(BootNotificationEvent{.charge_point_id = handler.charge_point_id(),
                                                   .vendor = station.vendor_name,
                                                   .model = station.model,
                                                   .serial_number = station.serial_number,
                                                   .firmware_version = station.firmware_version,
                                                   .ocpp_version = "2.0.1",
                                                   .timestamp = shared::utc_now()});

    co_return msg::to_json(msg::BootNotificationResponse{.current_time = shared::format_rfc3339_z(shared::utc_now()),
                                                         .interval = kHeartbeatIntervalSeconds,
                                                         .status = msg::RegistrationStatusEnum::Accepted});
}

}  // namespace velkora::app::v201
