#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::v16 {

namespace {
const log::Logger kLog("ocpp");
}  // namespace

boost::asio::awaitable<V16Answer> handle_heartbeat(const OcppHandlerV16& handler, const nlohmann::json& payload) {
    if (auto request = read_request<ocpp::HeartbeatRequest>(payload); !request) {
        co_return std::unexpected(formation_violation(handler, "Failed to parse Heartbeat", std::move(request.error())));
    }
    kLog.with(log::Level::info, "Heartbeat", {{"charge_point_id", handler.charge_point_id()}});
    auto stored = co_await handler.charge_points().heartbeat(handler.charge_point_id());
    (void)stored;  // an unknown station or a storage failure is answered all the same
    handler.events().publish(
        HeartbeatEvent{.charge_point_id = handler.charge_point_id(), .timestamp = shared::utc_now()});
    co_return ocpp::to_json(ocpp::HeartbeatResponse{.current_time = shared::format_rfc3339_z(shared::utc_now())});
}

}  // namespace velkora::app::v16
