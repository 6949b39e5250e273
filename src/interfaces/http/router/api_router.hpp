#pragma once
// The whole REST side of one server start: every route group with its state and guard, the
// live-events socket, health and metrics, inside the global middleware stack.
#include "infrastructure/crypto/jwt.hpp"
#include "interfaces/http/common/http_message.hpp"
#include "shared/async/task_group.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkora::shared {
class BlockingPool;
}
namespace velkora::shared::metrics {
class Registry;
}
namespace velkora::app {
class ChargePointService;
class ChargingProfileRecords;
class CommandDispatcher;
class DeviceReportStore;
class EventBus;
class HeartbeatMonitor;
class SessionRegistry;
class UserService;
class AuthService;
class ApiKeyService;
class IdTagService;
class StationAdminService;
class ReservationAdminService;
class TransactionAdminService;
}  // namespace velkora::app
namespace velkora::domain::storage {
class Store;
}  // namespace velkora::domain::storage
namespace velkora::app::analytics {
class AnalyticsService;
}

namespace velkora::http {

class AuthStore;

// The services over storage that the account, key, id-tag, station, transaction, reservation,
// charging-profile and analytics routes call (made by the server, which alone knows the storage).
struct RestServices {
    std::shared_ptr<app::UserService> users;
    std::shared_ptr<app::AuthService> accounts;
    std::shared_ptr<app::ApiKeyService> api_keys;
    std::shared_ptr<app::IdTagService> id_tags;
    std::shared_ptr<app::StationAdminService> stations;
    std::shared_ptr<app::TransactionAdminService> transactions;
    std::shared_ptr<app::ReservationAdminService> reservations;
    std::shared_ptr<app::ChargingProfileRecords> charging_profiles;
    std::shared_ptr<app::analytics::AnalyticsService> analytics;
    // The stored records that the transaction reads run their operations on.
    std::shared_ptr<const domain::storage::Store> storage;
    // Whether the database answers a trivial statement (health).
    std::function<boost::asio::awaitable<bool>()> database_probe;
};

// The cors and rate_limit settings of the REST side.
struct ApiRouterSettings {
    std::vector<std::string> allowed_origins;
    std::uint32_t api_requests_per_minute = 0;
    std::uint32_t login_attempts_per_minute = 0;
};

// The shared objects of one server start that the route groups hold.
struct ApiRouterArgs {
    std::shared_ptr<app::SessionRegistry> registry;
    std::shared_ptr<app::CommandDispatcher> dispatcher;
    RestServices services;
    infra::crypto::JwtConfig jwt_config;
    std::shared_ptr<app::HeartbeatMonitor> heartbeat_monitor;
    std::shared_ptr<app::EventBus> event_bus;
    std::shared_ptr<app::ChargePointService> charge_point_service;
    ApiRouterSettings settings;
    shared::metrics::Registry& metrics;
    std::shared_ptr<app::DeviceReportStore> device_report_store;
    // The authentication layer's lookups of API keys and their owners.
    std::shared_ptr<AuthStore> auth_store;
    // Work a request leaves running (an API key's last-used stamp) is counted here.
    shared::TaskGroup tasks;
};

// Logs the CORS and rate-limit lines; cannot fail.
Handler create_api_router(ApiRouterArgs args);

}  // namespace velkora::http
