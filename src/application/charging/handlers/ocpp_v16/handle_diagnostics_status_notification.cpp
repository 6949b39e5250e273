/*
 * Logs the diagnostics status a station reports and acknowledges it; nothing is stored or
 * published here. A payload that cannot be read is answered with a formation violation instead.
 */
#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::v16 {

namespace {
const log::Logger kLog("ocpp");
}  // namespace

boost::asio::awaitable<V16Answer> handle_diagnostics_status_notification(const OcppHandlerV16& handler,
                                                                      const nlohmann::json& payload) {
    auto request = read_request<ocpp::DiagnosticsStatusNotificationRequest>(payload);
    if (!request) {
        co_return std::unexpected(formation_violation(handler, "Failed to parse DiagnosticsStatusNotification", std::move(request.error())));
    }
    kLog.with(log::Level::info, "DiagnosticsStatusNotification",
              {{"charge_point_id", handler.charge_point_id()}, {"status", ocpp::to_string(request->status)}});
    // The 1.6 confirmation of this action has no fields, hence the empty object.
    co_return nlohmann::json::object();
}

}  // namespace velkora::app::v16
