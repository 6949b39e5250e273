#pragma once
// The whole REST side of one server start: every route group with its state and guard, the
// live-events socket, health and metrics, inside the global middleware stack.
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/database/connection.hpp"
#include "interfaces/http/common/http_message.hpp"
#include "shared/async/task_group.hpp"
#include "shared/shutdown/shutdown.hpp"

#include <memory>

namespace velkora::config {
struct AppConfig;
}
namespace velkora::domain {
class RepositoryProvider;
}
namespace velkora::shared {
class BlockingPool;
}
namespace velkora::shared::metrics {
class Registry;
}
namespace velkora::app {
class BillingService;
class ChargePointService;
class CommandDispatcher;
class DeviceReportStore;
class EventBus;
class HeartbeatMonitor;
class SessionRegistry;
}  // namespace velkora::app

namespace velkora::http {

class AuthStore;

// The shared objects of one server start that the route groups hold.
struct ApiRouterArgs {
    std::shared_ptr<domain::RepositoryProvider> repositories;
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<app::CommandDispatcher> dispatcher;
    infra::db::DbConnection db;
    infra::crypto::JwtConfig jwt_config;
    std::shared_ptr<app::HeartbeatMonitor> heartbeat_monitor;
    std::shared_ptr<app::EventBus> event_bus;
    std::shared_ptr<app::ChargePointService> charge_point_service;
    std::shared_ptr<app::BillingService> billing_service;
    const config::AppConfig& config;  // the cors and rate_limit sections, read once here
    shared::metrics::Registry& metrics;
    std::shared_ptr<app::DeviceReportStore> device_report_store;
    // The authentication layer's lookups of API keys and their owners.
    std::shared_ptr<AuthStore> auth_store;
    // Upgraded connections (live-events sockets) end on this signal and are counted in `tasks`.
    shared::ShutdownSignal shutdown;
    shared::TaskGroup tasks;
    // CPU-heavy work of handlers (bcrypt of station passwords) runs here, off the runtime threads.
    std::shared_ptr<shared::BlockingPool> blocking;
};

// Logs the CORS and rate-limit lines; cannot fail.
Handler create_api_router(ApiRouterArgs args);

}  // namespace velkora::http
