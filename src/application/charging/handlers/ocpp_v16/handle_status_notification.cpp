#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::v16 {

namespace {
const log::Logger kLog("ocpp");
}  // namespace

boost::asio::awaitable<V16Answer> handle_status_notification(const OcppHandlerV16& handler,
                                                             const nlohmann::json& payload) {
    auto request = read_request<ocpp::StatusNotificationRequest>(payload);
    if (!request) {
        co_return std::unexpected(
            formation_violation(handler, "Failed to parse StatusNotification", std::move(request.error())));
    }
    const auto status_name = ocpp::to_string(request->status);
    const auto error_code = ocpp::to_string(request->error_code);
    const auto connector_id = static_cast<std::int32_t>(request->connector_id);  // range checked on reading
    kLog.with(log::Level::info, "StatusNotification",
              {{"charge_point_id", handler.charge_point_id()},
               {"connector_id", connector_id},
               {"status", status_name},
               {"error_code", error_code}});

    // The nine 1.6 statuses and ours correspond by name.
    if (const auto status = domain::parse_connector_status(status_name)) {
        auto stored = co_await handler.charge_points().update_connector_status(handler.charge_point_id(), connector_id,
                                                                               *status);
        (void)stored;  // an unknown station or a storage failure is answered all the same
    }

    const auto timestamp = request->timestamp ? shared::parse_rfc3339(*request->timestamp).value_or(shared::utc_now())
                                              : shared::utc_now();
    handler.events().publish(ConnectorStatusChangedEvent{.charge_point_id = handler.charge_point_id(),
                                                         .connector_id = static_cast<std::uint32_t>(connector_id),
                                                         .status = std::string(status_name),
                                                         .error_code = std::string(error_code),
                                                         .info = request->info,
                                                         .timestamp = timestamp});
    co_return nlohmann::json::object();
}

}  // namespace velkora::app::v16
