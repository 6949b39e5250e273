#pragma once
// Read-only liveness views for the dashboard's monitoring page: heartbeats per station, the
// connection summary, and the ids of the stations connected right now.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>

namespace velkora::app {
class HeartbeatMonitor;
class SessionRegistry;
}  // namespace velkora::app

namespace velkora::http::monitoring {

struct MonitoringState {
    std::shared_ptr<app::HeartbeatMonitor> heartbeat_monitor;
    std::shared_ptr<app::SessionRegistry> registry;  // the monitor's own
};

// "/api/v1/monitoring/…", behind authentication.
std::span<const RouteDecl<MonitoringState>> monitoring_routes();

}  // namespace velkora::http::monitoring
