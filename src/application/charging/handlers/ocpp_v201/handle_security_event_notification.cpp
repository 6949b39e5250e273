/*
 * Writes a station's security event to the log with its type, its timestamp as text and the
 * optional technical details, then answers with an empty response; nothing is stored or published
 * here.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"

namespace velkora::app::v201 {

Answer<msg::SecurityEventNotificationRequest> handle_security_event_notification(Handler& handler, const msg::SecurityEventNotificationRequest& request) {
    kLog.with(log::Level::info, "V201 SecurityEventNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"event_type", request.type},
               {"timestamp", request.timestamp.text()},
               {"tech_info", optional_field(request.tech_info)}});
    co_return msg::SecurityEventNotificationResponse{};
}

}  // namespace velkora::app::v201
