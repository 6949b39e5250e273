/*
 * Records a station's heartbeat, then answers with the current UTC time.
 */
#include "application/charging/handlers/ocpp_v16/actions.hpp"
#include "application/charging/handlers/station_flows.hpp"

namespace velkora::app::v16 {

Answer<ocpp::HeartbeatRequest> handle_heartbeat(Handler& handler, const ocpp::HeartbeatRequest& /*request*/) {
    kLog.with(log::Level::info, "Heartbeat", {{"charge_point_id", handler.charge_point_id()}});
    co_await record_heartbeat(handler.services(), handler.charge_point_id());
    // The clock is read after the await, so time spent recording does not make the answer stale.
    co_return ocpp::HeartbeatResponse{.current_time = shared::ocpp::DateTime::z(shared::utc_now())};
}

}  // namespace velkora::app::v16
