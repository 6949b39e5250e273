#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/handlers/station_flows.hpp"

namespace velkora::app::v201 {

// Its route takes any payload: a heartbeat carries nothing the central system reads.
Answer<msg::HeartbeatRequest> handle_heartbeat(Handler& handler, const msg::HeartbeatRequest& /*request*/) {
    kLog.with(log::Level::info, "V201 Heartbeat", {{"charge_point_id", handler.charge_point_id()}});
    co_await record_heartbeat(handler.services(), handler.charge_point_id());
    co_return msg::HeartbeatResponse{.current_time = shared::ocpp::DateTime::z(shared::utc_now())};
}

}  // namespace velkora::app::v201
