#pragma once
// One description of the record's tables and keys, in declaration order, shared by the TOML reader
// and writer and the JSON exchange reader and writer.
#include "config/app_config.hpp"

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace velkora::config::detail {

template <class Record, class Member>
struct Field {
    std::string_view name;
    Member Record::*member;
};

template <class Record, class Member>
Field(std::string_view, Member Record::*) -> Field<Record, Member>;

template <class Record>
struct Schema;

template <class T>
concept Section = requires { Schema<T>::fields; };

template <>
struct Schema<ServerConfig> {
    static constexpr std::string_view expecting = "struct ServerConfig";
    static constexpr auto fields = std::tuple{
        Field{"api_host", &ServerConfig::api_host},
        Field{"api_port", &ServerConfig::api_port},
        Field{"ws_host", &ServerConfig::ws_host},
        Field{"ws_port", &ServerConfig::ws_port},
        Field{"heartbeat_interval", &ServerConfig::heartbeat_interval},
        Field{"shutdown_timeout", &ServerConfig::shutdown_timeout},
    };
};

template <>
struct Schema<SqliteConfig> {
    static constexpr std::string_view expecting = "struct SqliteConfig";
    static constexpr auto fields = std::tuple{Field{"path", &SqliteConfig::path}};
};

template <>
struct Schema<PostgresConfig> {
    static constexpr std::string_view expecting = "struct PostgresConfig";
    static constexpr auto fields = std::tuple{
        Field{"host", &PostgresConfig::host},
        Field{"port", &PostgresConfig::port},
        Field{"username", &PostgresConfig::username},
        Field{"password", &PostgresConfig::password},
        Field{"database", &PostgresConfig::database},
    };
};

template <>
struct Schema<DatabasePoolConfig> {
    static constexpr std::string_view expecting = "struct DatabasePoolConfig";
    static constexpr auto fields = std::tuple{
        Field{"max_connections", &DatabasePoolConfig::max_connections},
        Field{"min_connections", &DatabasePoolConfig::min_connections},
        Field{"connect_timeout_seconds", &DatabasePoolConfig::connect_timeout_seconds},
        Field{"idle_timeout_seconds", &DatabasePoolConfig::idle_timeout_seconds},
        Field{"max_lifetime_seconds", &DatabasePoolConfig::max_lifetime_seconds},
    };
};

template <>
struct Schema<DatabaseSettings> {
    static constexpr std::string_view expecting = "struct DatabaseSettings";
    static constexpr auto fields = std::tuple{
        Field{"driver", &DatabaseSettings::driver},
        Field{"sqlite", &DatabaseSettings::sqlite},
        Field{"postgres", &DatabaseSettings::postgres},
        Field{"pool", &DatabaseSettings::pool},
    };
};

template <>
struct Schema<SecurityConfig> {
    static constexpr std::string_view expecting = "struct SecurityConfig";
    static constexpr auto fields = std::tuple{
        Field{"jwt_secret", &SecurityConfig::jwt_secret},
        Field{"jwt_expiration_hours", &SecurityConfig::jwt_expiration_hours},
    };
};

template <>
struct Schema<AdminConfig> {
    static constexpr std::string_view expecting = "struct AdminConfig";
    static constexpr auto fields = std::tuple{
        Field{"username", &AdminConfig::username},
        Field{"email", &AdminConfig::email},
        Field{"password", &AdminConfig::password},
    };
};

template <>
struct Schema<LoggingConfig> {
    static constexpr std::string_view expecting = "struct LoggingConfig";
    static constexpr auto fields = std::tuple{
        Field{"level", &LoggingConfig::level},
        Field{"format", &LoggingConfig::format},
    };
};

template <>
struct Schema<CorsConfig> {
    static constexpr std::string_view expecting = "struct CorsConfig";
    static constexpr auto fields = std::tuple{Field{"allowed_origins", &CorsConfig::allowed_origins}};
};

template <>
struct Schema<RateLimitConfig> {
    static constexpr std::string_view expecting = "struct RateLimitConfig";
    static constexpr auto fields = std::tuple{
        Field{"api_requests_per_minute", &RateLimitConfig::api_requests_per_minute},
        Field{"login_attempts_per_minute", &RateLimitConfig::login_attempts_per_minute},
        Field{"ws_connections_per_minute", &RateLimitConfig::ws_connections_per_minute},
    };
};

template <>
struct Schema<WsAuthConfig> {
    static constexpr std::string_view expecting = "struct WsAuthConfig";
    static constexpr auto fields = std::tuple{
        Field{"mode", &WsAuthConfig::mode},
        Field{"reject_unknown_charge_points", &WsAuthConfig::reject_unknown_charge_points},
    };
};

template <>
struct Schema<NetworkLimitsConfig> {
    static constexpr std::string_view expecting = "struct NetworkLimitsConfig";
    static constexpr auto fields = std::tuple{
        Field{"ws_outbound_max_bytes", &NetworkLimitsConfig::ws_outbound_max_bytes},
        Field{"ws_write_timeout_seconds", &NetworkLimitsConfig::ws_write_timeout_seconds},
        Field{"api_connections_per_ip", &NetworkLimitsConfig::api_connections_per_ip},
        Field{"api_header_timeout_seconds", &NetworkLimitsConfig::api_header_timeout_seconds},
        Field{"log_frame_max_bytes", &NetworkLimitsConfig::log_frame_max_bytes},
        Field{"ws_inbound_max_bytes", &NetworkLimitsConfig::ws_inbound_max_bytes},
        Field{"ws_inbound_total_max_bytes", &NetworkLimitsConfig::ws_inbound_total_max_bytes},
        Field{"api_response_buffer_max_bytes", &NetworkLimitsConfig::api_response_buffer_max_bytes},
        Field{"ws_inbound_stall_timeout_seconds", &NetworkLimitsConfig::ws_inbound_stall_timeout_seconds},
        Field{"ws_inbound_min_bytes_per_second", &NetworkLimitsConfig::ws_inbound_min_bytes_per_second},
        Field{"ws_inbound_address_share_percent", &NetworkLimitsConfig::ws_inbound_address_share_percent},
        Field{"api_h2_handlers_per_ip", &NetworkLimitsConfig::api_h2_handlers_per_ip},
        Field{"ws_descriptor_reserve", &NetworkLimitsConfig::ws_descriptor_reserve},
        Field{"ws_connections_address_share_percent", &NetworkLimitsConfig::ws_connections_address_share_percent},
        Field{"ws_command_queue_max", &NetworkLimitsConfig::ws_command_queue_max},
        Field{"device_reports_max_bytes_per_station", &NetworkLimitsConfig::device_reports_max_bytes_per_station},
    };
};

template <>
struct Schema<AppConfig> {
    static constexpr std::string_view expecting = "struct AppConfig";
    static constexpr auto fields = std::tuple{
        Field{"server", &AppConfig::server},
        Field{"database", &AppConfig::database},
        Field{"security", &AppConfig::security},
        Field{"admin", &AppConfig::admin},
        Field{"logging", &AppConfig::logging},
        Field{"cors", &AppConfig::cors},
        Field{"rate_limit", &AppConfig::rate_limit},
        Field{"ws_auth", &AppConfig::ws_auth},
        Field{"network_limits", &AppConfig::network_limits},
    };
};

// Calls f(field) for every field of R in declaration order.
template <Section R, class F>
constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... field) { (f(field), ...); }, Schema<R>::fields);
}

// Calls f(record.*member, field) for the field named `name`; returns false when there is none.
template <Section R, class F>
bool with_field(R& record, std::string_view name, F&& f) {
    bool found = false;
    for_each_field<R>([&](const auto& field) {
        if (!found && field.name == name) {
            found = true;
            f(record.*(field.member), field);
        }
    });
    return found;
}

inline constexpr std::string_view kDriverNames[] = {"sqlite", "postgres"};
inline constexpr std::string_view kDriverExpecting = "string or map";

// The driver written exactly (lower case, no blanks), else nullopt.
inline std::optional<DbType> driver_named(std::string_view name) {
    if (name == "sqlite") return DbType::sqlite;
    if (name == "postgres") return DbType::postgres;
    return std::nullopt;
}

}  // namespace velkora::config::detail
