#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::v16 {

namespace {
const log::Logger kLog("ocpp");
// Seconds; stations are told this whatever the configured heartbeat interval is.
constexpr std::int64_t kHeartbeatInterval = 300;
}  // namespace

boost::asio::awaitable<V16Answer> handle_boot_notification(const OcppHandlerV16& handler,
                                                           const nlohmann::json& payload) {
    auto request = read_request<ocpp::BootNotificationRequest>(payload);
    if (!request) {
        co_return std::unexpected(
            formation_violation(handler, "Failed to deserialize BootNotificationRequest", std::move(request.error())));
    }
    kLog.with(log::Level::info, "BootNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"vendor", request->charge_point_vendor},
               {"model", request->charge_point_model}});

    StationIdentity identity{.vendor = request->charge_point_vendor,
                             .model = request->charge_point_model,
                             .serial_number = request->charge_point_serial_number,
                             .firmware_version = request->firmware_version,
                             .iccid = request->iccid,
                             .imsi = request->imsi,
                             .meter_type = request->meter_type,
                             .meter_serial_number = request->meter_serial_number};
    // A storage failure is not the station's concern: it is accepted all the same. (Results of
    // co_await stay named: g++ 12 destroys an unnamed one twice.)
    auto registered = co_await handler.charge_points().register_or_update(handler.charge_point_id(), std::move(identity),
                                                                          domain::OcppVersion::V16);
    (void)registered;

    handler.events().publish(BootNotificationEvent{.charge_point_id = handler.charge_point_id(),
                                                   .vendor = request->charge_point_vendor,
                                                   .model = request->charge_point_model,
                                                   .serial_number = request->charge_point_serial_number,
                                                   .firmware_version = request->firmware_version,
                                                   .ocpp_version = "1.6",
                                                   .timestamp = shared::utc_now()});

    co_return ocpp::to_json(ocpp::BootNotificationResponse{.status = ocpp::RegistrationStatus::Accepted,
                                                           .current_time = shared::format_rfc3339_z(shared::utc_now()),
                                                           .interval = kHeartbeatInterval});
}

}  // namespace velkora::app::v16
