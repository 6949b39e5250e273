#include "application/charging/handlers/ocpp_v16/actions.hpp"

namespace velkora::app::v16 {

Answer<ocpp::FirmwareStatusNotificationRequest> handle_firmware_status_notification(
    Handler& handler, const ocpp::FirmwareStatusNotificationRequest& request) {
    kLog.with(log::Level::info, "FirmwareStatusNotification",
              {{"charge_point_id", handler.charge_point_id()}, {"status", ocpp::to_string(request.status)}});
    co_return ocpp::FirmwareStatusNotificationResponse{};
}

}  // namespace velkora::app::v16
