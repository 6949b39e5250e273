#pragma once
// What each component of a start takes from the configuration, read in one place per component:
// a new setting is mapped in its component's `from` and nowhere else. Timings that tests shorten
// (ServerTimings) are applied by the start on top.
#include "application/charging/services/device_report.hpp"
#include "config/app_config.hpp"
#include "domain/billing/pricing.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/database/connection.hpp"
#include "interfaces/http/router/api_router.hpp"
#include "interfaces/http/server/http_server.hpp"
#include "interfaces/ws/ocpp_server.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace velkora::server {

struct StorageSettings {
    std::string url;
    infra::db::PoolSettings pool;
    domain::BillingRules billing;

    static StorageSettings from(const config::AppConfig& config);
};

struct TokenSettings {
    static infra::crypto::JwtConfig from(const config::AppConfig& config);
};

struct OcppListenerSettings {
    config::Config listener;
    ws::OcppServer::Settings server;
    std::uint32_t connections_per_minute = 0;
    config::WsAuthConfig auth;
    std::size_t log_frame_max_bytes = 0;

    static OcppListenerSettings from(const config::AppConfig& config);
};

// Commands to one station go out one at a time; this many may wait behind the outstanding one.
struct CommandSettings {
    std::size_t queue_max = 0;

    static CommandSettings from(const config::AppConfig& config);
};

struct DeviceReportSettings {
    static app::DeviceReportStore::Limits from(const config::AppConfig& config);
};

// The first administrator account (made while no user exists).
struct AdminSettings {
    std::string username;
    std::string email;
    std::string password;

    static AdminSettings from(const config::AppConfig& config);
};

// How long a shutdown waits for the servers to finish.
struct ShutdownSettings {
    std::chrono::seconds timeout{0};

    static ShutdownSettings from(const config::AppConfig& config);
};

struct RestRouteSettings {
    static http::ApiRouterSettings from(const config::AppConfig& config);
};

struct RestListenerSettings {
    std::string host;
    std::uint16_t port = 0;
    http::ServerOptions options;

    static RestListenerSettings from(const config::AppConfig& config);
    // "{host}:{port}"
    std::string address() const;
};

}  // namespace velkora::server
