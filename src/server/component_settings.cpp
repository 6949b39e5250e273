/*
 * Translates the loaded application configuration into the smaller settings objects that the
 * server's components take. The functions keep no shared state and can be called in any order.
 * Most values are carried over as they are; conversion happens where a component wants another
 * type, such as a duration or an options object built from the network limits.
 */
#include "server/component_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace velkora::server {

namespace {

// Converts an unsigned count to the signed seconds type, capping it first. With a 64-bit count, 30
// stays 30, while 2^64 - 1 would turn into -1 second without the cap and instead becomes the
// largest duration.
std::chrono::seconds whole_seconds(std::uint64_t value) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(value, kMax)));
}

}  // namespace

StorageSettings StorageSettings::from(const config::AppConfig& config) {
    const auto& pool = config.database.pool;
    // The pool arguments go by position, maximum before minimum. The billing rules are not read
    // from the configuration and keep their type's defaults.
    return {.url = config.database.connection_url(),
            .pool = infra::db::PoolSettings::from_seconds(pool.max_connections, pool.min_connections,
                                                          pool.connect_timeout_seconds, pool.idle_timeout_seconds,
                                                          pool.max_lifetime_seconds),
            .billing = {}};
}

infra::crypto::JwtConfig TokenSettings::from(const config::AppConfig& config) {
    // The issuer is a constant of the crypto code, not a setting; only the secret and the lifetime
    // in hours are configurable.
    return {config.security.jwt_secret, std::string(infra::crypto::kJwtIssuer), config.security.jwt_expiration_hours};
}

OcppListenerSettings OcppListenerSettings::from(const config::AppConfig& config) {
    // Designated initialisers must keep the order in which the fields are declared, and a field
    // left out silently takes its default.
    return {.listener = config::Config::from(config),
            .server = ws::OcppServer::Settings(config.network_limits),
            .connections_per_minute = config.rate_limit.ws_connections_per_minute,
            .auth = config.ws_auth,
            .log_frame_max_bytes = static_cast<std::size_t>(config.network_limits.log_frame_max_bytes)};
}

CommandSettings CommandSettings::from(const config::AppConfig& config) {
    return {.queue_max = config.network_limits.ws_command_queue_max};
}

app::DeviceReportStore::Limits DeviceReportSettings::from(const config::AppConfig& config) {
    return {.max_bytes_per_station = config.network_limits.device_reports_max_bytes_per_station};
}

AdminSettings AdminSettings::from(const config::AppConfig& config) {
    return {.username = config.admin.username, .email = config.admin.email, .password = config.admin.password};
}

ShutdownSettings ShutdownSettings::from(const config::AppConfig& config) {
    // An oversized setting gives the longest possible wait, not a negative one.
    return {.timeout = whole_seconds(config.server.shutdown_timeout)};
}

http::ApiRouterSettings RestRouteSettings::from(const config::AppConfig& config) {
    return {.allowed_origins = config.cors.allowed_origins,
            .api_requests_per_minute = config.rate_limit.api_requests_per_minute,
            .login_attempts_per_minute = config.rate_limit.login_attempts_per_minute};
}

RestListenerSettings RestListenerSettings::from(const config::AppConfig& config) {
    return {.host = config.server.api_host,
            .port = config.server.api_port,
            .options = http::ServerOptions(config.network_limits)};
}

std::string RestListenerSettings::address() const { return fmt::format("{}:{}", host, port); }

}  // namespace velkora::server
