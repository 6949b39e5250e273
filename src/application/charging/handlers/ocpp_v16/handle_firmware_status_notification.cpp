/*
 * Logs the firmware status a station reports and acknowledges it, without storing or publishing
 * anything here. A payload that cannot be read ends in a formation violation before the status is
 * touched.
 */
#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::v16 {

namespace {
const log::Logger kLog("ocpp");
}  // namespace

boost::asio::awaitable<V16Answer> handle_firmware_status_notification(const OcppHandlerV16& handler,
                                                                      const nlohmann::json& payload) {
    auto request = read_request<ocpp::FirmwareStatusNotificationRequest>(payload);
    if (!request) {
        co_return std::unexpected(formation_violation(handler, "Failed to parse FirmwareStatusNotification", std::move(request.error())));
    }
    kLog.with(log::Level::info, "FirmwareStatusNotification",
              {{"charge_point_id", handler.charge_point_id()}, {"status", ocpp::to_string(request->status)}});
    // An empty object is the whole confirmation, as this action's 1.6 response has no fields.
    co_return nlohmann::json::object();
}

}  // namespace velkora::app::v16
