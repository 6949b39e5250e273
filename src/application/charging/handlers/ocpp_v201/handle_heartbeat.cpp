#include "application/charging/handlers/ocpp_v201/common.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

namespace velkora::app::v201 {

// Any payload is taken: a heartbeat carries nothing the central system reads.
boost::asio::awaitable<CallAnswer> handle_heartbeat(OcppHandlerV201& handler, const Json&) {
    kLog.with(log::Level::info, "V201 Heartbeat", {{"charge_point_id", handler.charge_point_id()}});
    const auto beat = co_await handler.charge_points().heartbeat(handler.charge_point_id());
    (void)beat;
    handler.events().publish(
        HeartbeatEvent{.charge_point_id = handler.charge_point_id(), .timestamp = shared::utc_now()});
    co_return msg::to_json(msg::HeartbeatResponse{.current_time = shared::format_rfc3339_z(shared::utc_now())});
}

}  // namespace velkora::app::v201
