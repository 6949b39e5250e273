#include "application/charging/handlers/ocpp_v16/actions.hpp"

namespace velkora::app::v16 {

Answer<ocpp::DiagnosticsStatusNotificationRequest> handle_diagnostics_status_notification(
    Handler& handler, const ocpp::DiagnosticsStatusNotificationRequest& request) {
    kLog.with(log::Level::info, "DiagnosticsStatusNotification",
              {{"charge_point_id", handler.charge_point_id()}, {"status", ocpp::to_string(request.status)}});
    co_return ocpp::DiagnosticsStatusNotificationResponse{};
}

}  // namespace velkora::app::v16
