#include "config/app_config.hpp"

#include "shared/logging/log.hpp"

#include <fmt/args.h>
#include <fmt/format.h>

#include <array>

namespace velkora::config {

std::string default_host() { return "0.0.0.0"; }
std::string default_sqlite_path() { return "./ocpp.db"; }
std::string default_pg_host() { return "localhost"; }
std::string default_pg_user() { return "ocpp"; }
std::string default_jwt_secret() { return std::string(kBuiltinJwtSecret); }
std::string default_admin_username() { return "admin"; }
std::string default_admin_email() { return "admin@velkora-csms.local"; }
std::string default_admin_password() { return std::string(kBuiltinAdminPassword); }
std::string default_log_level() { return "info"; }
std::string default_log_format() { return "text"; }
std::vector<std::string> default_cors_origins() { return {"*"}; }
std::string default_ws_auth_mode() { return "none"; }

std::string_view to_string(DbType t) { return t == DbType::postgres ? "postgres" : "sqlite"; }

std::string DatabaseSettings::connection_url() const {
    if (driver == DbType::postgres) {
        return fmt::format("postgres://{}:{}@{}:{}/{}", postgres.username, postgres.password, postgres.host,
                           postgres.port, postgres.database);
    }
    return fmt::format("sqlite://{}?mode=rwc", sqlite.path);
}

Config Config::from(const AppConfig& app) {
    return Config{app.server.ws_host, app.server.ws_port, app.server.heartbeat_interval};
}

std::string Config::address() const { return fmt::format("{}:{}", host, port); }

namespace {

// The accepted words are ASCII, and no non-ASCII character lower-cases to one of their letters
// (only U+212A KELVIN SIGN maps to ASCII, to 'k'), so ASCII folding equals Unicode lower-casing here.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& accepted) {
    const std::string lowered = ascii_lower(value);
    for (auto word : accepted) {
        if (lowered == word) return true;
    }
    return false;
}

// ["a", "b"]
template <std::size_t N>
std::string quoted_list(const std::array<std::string_view, N>& words) {
    std::string out = "[";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("\"{}\"", words[i]);
    }
    return out + "]";
}

constexpr std::array<std::string_view, 5> kLogLevels{"error", "warn", "info", "debug", "trace"};
constexpr std::array<std::string_view, 2> kLogFormats{"text", "json"};
constexpr std::array<std::string_view, 2> kWsAuthModes{"none", "basic"};

}  // namespace

std::string_view english_pattern(Rule rule) {
    switch (rule) {
    case Rule::distinct_ports:
        return "API port ({}) and WebSocket port ({}) must be different when bound to the same host";
    case Rule::heartbeat_interval: return "Heartbeat interval ({}) must be at least {} seconds";
    case Rule::shutdown_timeout: return "Shutdown timeout ({}) must be at least {} seconds";
    case Rule::jwt_secret_length: return "JWT secret must be at least {1} characters (got {0})";
    case Rule::jwt_expiration: return "JWT expiration ({} hours) must be between {} and {}";
    case Rule::database_driver:
        return "Database driver '{}' is not supported: this system stores its data in SQLite. "
               "Set [database].driver = \"sqlite\"";
    case Rule::admin_password_length: return "Admin password must be at least {1} characters (got {0})";
    case Rule::log_level: return "Invalid log level '{}'. Valid: {}";
    case Rule::log_format: return "Invalid log format '{}'. Valid: {}";
    case Rule::ws_auth_mode: return "Invalid ws_auth.mode '{}'. Valid: {}";
    case Rule::network_limit: return "network_limits.{} ({}) must be between {} and {}";
    }
    return "{}";
}

std::string violation_text(std::string_view pattern, const Violation& violation) {
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    for (const auto& value : violation.values) args.push_back(value);
    return fmt::vformat(pattern, args);
}

std::vector<Violation> AppConfig::violations() const {
    std::vector<Violation> found;
    const auto add = [&](Rule rule, auto... values) {
        found.push_back({rule, {fmt::format("{}", values)...}});
    };
    if (server.api_port == server.ws_port && server.api_host == server.ws_host) {
        add(Rule::distinct_ports, server.api_port, server.ws_port);
    }
    if (server.heartbeat_interval < 10) add(Rule::heartbeat_interval, server.heartbeat_interval, 10);
    if (server.shutdown_timeout < 5) add(Rule::shutdown_timeout, server.shutdown_timeout, 5);
    // The built-in secret passes: the server's start warns about it through the log, in the
    // configured format (warn_builtin_secrets).
    if (security.jwt_secret != kBuiltinJwtSecret && security.jwt_secret.size() < 16) {
        add(Rule::jwt_secret_length, security.jwt_secret.size(), 16);
    }
    if (security.jwt_expiration_hours < kMinJwtExpirationHours || security.jwt_expiration_hours > kMaxJwtExpirationHours) {
        add(Rule::jwt_expiration, security.jwt_expiration_hours, kMinJwtExpirationHours, kMaxJwtExpirationHours);
    }
    // The storage layer is SQLite only; another driver would pass here and fail the start much later.
    if (database.driver != DbType::sqlite) add(Rule::database_driver, to_string(database.driver));
    if (admin.password.size() < 6) add(Rule::admin_password_length, admin.password.size(), 6);
    if (!one_of(logging.level, kLogLevels)) add(Rule::log_level, logging.level, quoted_list(kLogLevels));
    if (!one_of(logging.format, kLogFormats)) add(Rule::log_format, logging.format, quoted_list(kLogFormats));
    if (!one_of(ws_auth.mode, kWsAuthModes)) add(Rule::ws_auth_mode, ws_auth.mode, quoted_list(kWsAuthModes));
    {
        const auto& n = network_limits;
        const auto within = [&](std::string_view key, std::uint64_t value, std::uint64_t min, std::uint64_t max) {
            if (value < min || value > max) add(Rule::network_limit, key, value, min, max);
        };
        constexpr std::uint64_t kDay = 86'400;
        within("ws_outbound_max_bytes", n.ws_outbound_max_bytes, 65'536, std::uint64_t{1} << 40);
        within("ws_write_timeout_seconds", n.ws_write_timeout_seconds, 1, kDay);
        within("api_connections_per_ip", n.api_connections_per_ip, 1, 1'000'000);
        within("api_header_timeout_seconds", n.api_header_timeout_seconds, 1, kDay);
        within("log_frame_max_bytes", n.log_frame_max_bytes, 64, std::uint64_t{1} << 30);
        within("ws_inbound_max_bytes", n.ws_inbound_max_bytes, 65'536, std::uint64_t{1} << 30);
        // One message of the largest allowed size must fit in what all stations may hold.
        within("ws_inbound_total_max_bytes", n.ws_inbound_total_max_bytes, n.ws_inbound_max_bytes,
               std::uint64_t{1} << 40);
        within("api_response_buffer_max_bytes", n.api_response_buffer_max_bytes, 65'536, std::uint64_t{1} << 40);
        within("ws_inbound_stall_timeout_seconds", n.ws_inbound_stall_timeout_seconds, 1, kDay);
        within("ws_inbound_min_bytes_per_second", n.ws_inbound_min_bytes_per_second, 0, std::uint64_t{1} << 30);
        within("ws_inbound_address_share_percent", n.ws_inbound_address_share_percent, 1, 100);
        within("api_h2_handlers_per_ip", n.api_h2_handlers_per_ip, 1, 1'000'000);
        within("ws_descriptor_reserve", n.ws_descriptor_reserve, 16, 1'000'000);
        within("ws_connections_address_share_percent", n.ws_connections_address_share_percent, 1, 100);
        within("ws_command_queue_max", n.ws_command_queue_max, 0, 100'000);
        within("device_reports_max_bytes_per_station", n.device_reports_max_bytes_per_station, 65'536,
               std::uint64_t{1} << 40);
    }
    return found;
}

Outcome<void> AppConfig::validate() const {
    const auto found = violations();
    if (found.empty()) return {};
    std::string text = "Configuration validation failed:";
    for (const auto& v : found) text += fmt::format("\n  • {}", violation_text(english_pattern(v.rule), v));
    return std::unexpected(std::move(text));
}

int warn_builtin_secrets(const AppConfig& config) {
    static constexpr log::Logger kLog("config");
    int warnings = 0;
    if (config.security.jwt_secret == kBuiltinJwtSecret) {
        kLog.warn("Built-in JWT signing secret in use: anyone who knows it can forge API tokens; "
                  "set [security].jwt_secret");
        ++warnings;
    }
    return warnings;
}

}  // namespace velkora::config
