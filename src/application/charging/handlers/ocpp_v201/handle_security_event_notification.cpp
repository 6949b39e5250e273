#include "application/charging/handlers/ocpp_v201/common.hpp"

namespace velkora::app::v201 {

boost::asio::awaitable<CallAnswer> handle_security_event_notification(OcppHandlerV201& handler, const Json& payload) {
    constexpr std::string_view kFailure = "V201: Failed to parse SecurityEventNotification";
    auto request = read_request<msg::SecurityEventNotificationRequest>(handler, payload, kFailure);
    if (!request) co_return std::unexpected(std::move(request.error()));
    if (auto time = read_time("timestamp", request->timestamp); !time) {
        co_return std::unexpected(refuse_payload(handler, kFailure, std::move(time.error())));
    }
    kLog.with(log::Level::info, "V201 SecurityEventNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"event_type", request->type},
               {"timestamp", request->timestamp},
               {"tech_info", optional_field(request->tech_info)}});
    co_return Json::object();
}

}  // namespace velkora::app::v201
