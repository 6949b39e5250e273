#include "application/charging/handlers/ocpp_v201/common.hpp"

namespace velkora::app::v201 {

boost::asio::awaitable<CallAnswer> handle_firmware_status_notification(OcppHandlerV201& handler, const Json& payload) {
    auto request = read_request<msg::FirmwareStatusNotificationRequest>(
        handler, payload, "V201: Failed to parse FirmwareStatusNotification");
    if (!request) co_return std::unexpected(std::move(request.error()));
    kLog.with(log::Level::info, "V201 FirmwareStatusNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"status", msg::to_string(request->status)},
               {"request_id", optional_field(request->request_id)}});
    co_return Json::object();
}

}  // namespace velkora::app::v201
