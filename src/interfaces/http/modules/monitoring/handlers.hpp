#pragma once
// Read-only liveness views for the dashboard's monitoring page: heartbeats per station, the
// connection summary, and the ids of the stations connected right now.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>

namespace velkora::app {
class HeartbeatMonitor;
class SessionRegistry;
}  // namespace velkora::app

namespace velkora::http::monitoring {

struct MonitoringState {
    std::shared_ptr<app::HeartbeatMonitor> heartbeat_monitor;
    std::shared_ptr<app::SessionRegistry> registry;  // the monitor's own
};

using StateRef = std::shared_ptr<const MonitoringState>;

boost::asio::awaitable<Response> get_heartbeat_statuses(StateRef state, Request& request);
boost::asio::awaitable<Response> get_connection_stats(StateRef state, Request& request);
boost::asio::awaitable<Response> get_online_charge_points(StateRef state, Request& request);

// GET "/heartbeats", "/stats", "/online", behind authentication. Nested under
// "/api/v1/monitoring".
Router monitoring_routes(MonitoringState state, AuthState auth);

}  // namespace velkora::http::monitoring
