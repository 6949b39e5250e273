#include "application/charging/handlers/ocpp_v16/actions.hpp"

namespace velkora::app::v16 {

Answer<ocpp::SecurityEventNotificationRequest> handle_security_event_notification(
    Handler& handler, const ocpp::SecurityEventNotificationRequest& request) {
    kLog.with(log::Level::info, "SecurityEventNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"event_type", request.type},
               {"timestamp", request.timestamp.text()}});
    co_return ocpp::SecurityEventNotificationResponse{};
}

}  // namespace velkora::app::v16
