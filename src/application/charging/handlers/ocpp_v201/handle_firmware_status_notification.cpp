/*
 * Logs the reported firmware status with its optional request id and acknowledges it with an empty
 * response; the status is neither stored nor published here.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"

namespace velkora::app::v201 {

Answer<msg::FirmwareStatusNotificationRequest> handle_firmware_status_notification(Handler& handler, const msg::FirmwareStatusNotificationRequest& request) {
    kLog.with(log::Level::info, "V201 FirmwareStatusNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"status", msg::to_string(request.status)},
               {"request_id", optional_field(request.request_id)}});
    co_return msg::FirmwareStatusNotificationResponse{};
}

}  // namespace velkora::app::v201
