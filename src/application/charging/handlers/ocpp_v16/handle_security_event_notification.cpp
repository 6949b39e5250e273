/*
 * Logs a security event reported by a station and acknowledges it; nothing is stored or published
 * here. A payload that cannot be read is answered with a formation violation.
 */
#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::v16 {

namespace {
const log::Logger kLog("ocpp");
}  // namespace

boost::asio::awaitable<V16Answer> handle_security_event_notification(const OcppHandlerV16& handler,
                                                                     const nlohmann::json& payload) {
    auto request = read_request<ocpp::SecurityEventNotificationRequest>(payload);
    if (!request) {
        co_return std::unexpected(
            formation_violation(handler, "Failed to parse SecurityEventNotification", std::move(request.error())));
    }
    // Reached only with a request that was read successfully, so the fields can be used without
    // another check.
    kLog.with(log::Level::info, "SecurityEventNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"event_type", request->type},
               {"timestamp", request->timestamp}});
    // The confirmation carries no fields, so an empty object is the complete answer.
    co_return nlohmann::json::object();
}

}  // namespace velkora::app::v16
