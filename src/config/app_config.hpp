#pragma once
// The configuration of the server half: one record of eight sections, its TOML file
// (config_file.cpp, toml_form.cpp), its JSON exchange form (json_form.cpp) and its validation.
// Every setting's key, default, bound and description is one entry of the settings table
// (detail/schema.hpp); the member initialisers take its default, so a value-initialised record is
// the default record.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::shared::json {
class Value;
}

namespace velkora::config {

// Result of an operation that fails with a text the callers pass on unchanged.
template <class T>
using Outcome = std::expected<T, std::string>;

// The built-in secrets (kept as defaults; warn_builtin_secrets reports them at server start).
inline constexpr std::string_view kBuiltinJwtSecret = "replace-this-signing-phrase-on-deploy";
inline constexpr std::string_view kBuiltinAdminPassword = "owner947";

namespace detail {
template <class P>
struct MemberPointer;
template <class R, class M>
struct MemberPointer<M R::*> {
    using record = R;
    using type = M;
};
// The setting's default from its table entry (detail/schema.hpp, included at the end).
template <auto Member>
typename MemberPointer<decltype(Member)>::type setting_default();
}  // namespace detail

// Per-key defaults: a reader gives a missing key this value; the records' initialisers use the same.
std::string default_host();
std::string default_sqlite_path();
std::string default_pg_host();
std::string default_pg_user();
std::string default_jwt_secret();
std::string default_admin_username();
std::string default_admin_email();
std::string default_admin_password();
std::string default_log_level();
std::string default_log_format();
std::vector<std::string> default_cors_origins();
std::string default_ws_auth_mode();

struct ServerConfig {
    std::string api_host = detail::setting_default<&ServerConfig::api_host>();
    std::uint16_t api_port = detail::setting_default<&ServerConfig::api_port>();
    std::string ws_host = detail::setting_default<&ServerConfig::ws_host>();
    std::uint16_t ws_port = detail::setting_default<&ServerConfig::ws_port>();
    std::int32_t heartbeat_interval = detail::setting_default<&ServerConfig::heartbeat_interval>();
    std::uint64_t shutdown_timeout = detail::setting_default<&ServerConfig::shutdown_timeout>();

    static Outcome<ServerConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

enum class DbType { sqlite, postgres };

// "sqlite" / "postgres"
std::string_view to_string(DbType t);

struct SqliteConfig {
    std::string path = detail::setting_default<&SqliteConfig::path>();

    static Outcome<SqliteConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const SqliteConfig&, const SqliteConfig&) = default;
};

struct PostgresConfig {
    std::string host = detail::setting_default<&PostgresConfig::host>();
    std::uint16_t port = detail::setting_default<&PostgresConfig::port>();
    std::string username = detail::setting_default<&PostgresConfig::username>();
    std::string password = detail::setting_default<&PostgresConfig::password>();
    std::string database = detail::setting_default<&PostgresConfig::database>();

    static Outcome<PostgresConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const PostgresConfig&, const PostgresConfig&) = default;
};

struct DatabasePoolConfig {
    std::uint32_t max_connections = detail::setting_default<&DatabasePoolConfig::max_connections>();
    std::uint32_t min_connections = detail::setting_default<&DatabasePoolConfig::min_connections>();
    std::uint64_t connect_timeout_seconds = detail::setting_default<&DatabasePoolConfig::connect_timeout_seconds>();
    std::uint64_t idle_timeout_seconds = detail::setting_default<&DatabasePoolConfig::idle_timeout_seconds>();
    std::uint64_t max_lifetime_seconds = detail::setting_default<&DatabasePoolConfig::max_lifetime_seconds>();

    static Outcome<DatabasePoolConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const DatabasePoolConfig&, const DatabasePoolConfig&) = default;
};

struct DatabaseSettings {
    DbType driver = detail::setting_default<&DatabaseSettings::driver>();
    SqliteConfig sqlite;
    PostgresConfig postgres;
    DatabasePoolConfig pool;

    // "sqlite://{path}?mode=rwc" or "postgres://{user}:{password}@{host}:{port}/{database}", values
    // inserted verbatim. Holds the password: never log it unmasked.
    std::string connection_url() const;

    static Outcome<DatabaseSettings> deserialize(const shared::json::Value& v);
    friend bool operator==(const DatabaseSettings&, const DatabaseSettings&) = default;
};

struct SecurityConfig {
    std::string jwt_secret = detail::setting_default<&SecurityConfig::jwt_secret>();
    std::int64_t jwt_expiration_hours = detail::setting_default<&SecurityConfig::jwt_expiration_hours>();

    static Outcome<SecurityConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const SecurityConfig&, const SecurityConfig&) = default;
};

struct AdminConfig {
    std::string username = detail::setting_default<&AdminConfig::username>();
    std::string email = detail::setting_default<&AdminConfig::email>();
    std::string password = detail::setting_default<&AdminConfig::password>();

    static Outcome<AdminConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const AdminConfig&, const AdminConfig&) = default;
};

// Stored and validated only: logging is set up from VELKORA_LOG before the configuration is read.
struct LoggingConfig {
    std::string level = detail::setting_default<&LoggingConfig::level>();
    std::string format = detail::setting_default<&LoggingConfig::format>();

    static Outcome<LoggingConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const LoggingConfig&, const LoggingConfig&) = default;
};

struct CorsConfig {
    std::vector<std::string> allowed_origins = detail::setting_default<&CorsConfig::allowed_origins>();

    static Outcome<CorsConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const CorsConfig&, const CorsConfig&) = default;
};

struct RateLimitConfig {
    std::uint32_t api_requests_per_minute = detail::setting_default<&RateLimitConfig::api_requests_per_minute>();
    std::uint32_t login_attempts_per_minute = detail::setting_default<&RateLimitConfig::login_attempts_per_minute>();
    std::uint32_t ws_connections_per_minute = detail::setting_default<&RateLimitConfig::ws_connections_per_minute>();

    static Outcome<RateLimitConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const RateLimitConfig&, const RateLimitConfig&) = default;
};

struct WsAuthConfig {
    std::string mode = detail::setting_default<&WsAuthConfig::mode>();
    bool reject_unknown_charge_points = detail::setting_default<&WsAuthConfig::reject_unknown_charge_points>();

    static Outcome<WsAuthConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const WsAuthConfig&, const WsAuthConfig&) = default;
};

// Bounds that keep one hostile or stuck peer from taking memory, descriptors or log space
// (their meanings and ranges: the settings table).
struct NetworkLimitsConfig {
    std::uint64_t ws_outbound_max_bytes = detail::setting_default<&NetworkLimitsConfig::ws_outbound_max_bytes>();
    std::uint64_t ws_write_timeout_seconds = detail::setting_default<&NetworkLimitsConfig::ws_write_timeout_seconds>();
    std::uint32_t api_connections_per_ip = detail::setting_default<&NetworkLimitsConfig::api_connections_per_ip>();
    std::uint64_t api_header_timeout_seconds =
        detail::setting_default<&NetworkLimitsConfig::api_header_timeout_seconds>();
    std::uint64_t log_frame_max_bytes = detail::setting_default<&NetworkLimitsConfig::log_frame_max_bytes>();
    std::uint64_t ws_inbound_max_bytes = detail::setting_default<&NetworkLimitsConfig::ws_inbound_max_bytes>();
    std::uint64_t ws_inbound_total_max_bytes =
        detail::setting_default<&NetworkLimitsConfig::ws_inbound_total_max_bytes>();
    std::uint64_t api_response_buffer_max_bytes =
        detail::setting_default<&NetworkLimitsConfig::api_response_buffer_max_bytes>();
    std::uint64_t ws_inbound_stall_timeout_seconds =
        detail::setting_default<&NetworkLimitsConfig::ws_inbound_stall_timeout_seconds>();
    std::uint64_t ws_inbound_min_bytes_per_second =
        detail::setting_default<&NetworkLimitsConfig::ws_inbound_min_bytes_per_second>();
    std::uint32_t ws_inbound_address_share_percent =
        detail::setting_default<&NetworkLimitsConfig::ws_inbound_address_share_percent>();
    std::uint32_t api_h2_handlers_per_ip = detail::setting_default<&NetworkLimitsConfig::api_h2_handlers_per_ip>();
    std::uint32_t ws_descriptor_reserve = detail::setting_default<&NetworkLimitsConfig::ws_descriptor_reserve>();
    std::uint32_t ws_connections_address_share_percent =
        detail::setting_default<&NetworkLimitsConfig::ws_connections_address_share_percent>();
    std::uint32_t ws_command_queue_max = detail::setting_default<&NetworkLimitsConfig::ws_command_queue_max>();
    std::uint64_t device_reports_max_bytes_per_station =
        detail::setting_default<&NetworkLimitsConfig::device_reports_max_bytes_per_station>();

    static Outcome<NetworkLimitsConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const NetworkLimitsConfig&, const NetworkLimitsConfig&) = default;
};

// One broken rule: the setting it refuses ("section.key"; "server.api_port" for the API and
// WebSocket ports on one address), its English text as an fmt pattern, and the values the pattern
// names, already written out: {0} the value (a text's length for a length rule), {1} min, {2} max,
// {3} the accepted words; the port pair is {0} the API port, {1} the WebSocket port.
struct Violation {
    std::string setting;
    std::string pattern;
    std::vector<std::string> values;
    friend bool operator==(const Violation&, const Violation&) = default;
};

// `pattern` (the English one or another language's) filled with the violation's values.
std::string violation_text(std::string_view pattern, const Violation& violation);

// Looks up one environment variable: nullopt when it is unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment as an EnvLookup.
std::optional<std::string> process_env(const char* name);

struct AppConfig {
    ServerConfig server;
    DatabaseSettings database;
    SecurityConfig security;
    AdminConfig admin;
    LoggingConfig logging;
    CorsConfig cors;
    RateLimitConfig rate_limit;
    WsAuthConfig ws_auth;
    NetworkLimitsConfig network_limits;

    static AppConfig defaults() { return AppConfig{}; }

    // Reads the file (writing the defaults there when it does not exist), applies the OCPP_*
    // overrides and validates. A failure is logged as an error; an existing file is never written.
    static Outcome<AppConfig> load(const std::filesystem::path& path);
    static Outcome<AppConfig> load(const std::filesystem::path& path, const EnvLookup& env);

    // Validates, then replaces the file atomically (mode 0600; new directories 0700).
    Outcome<void> save(const std::filesystem::path& path) const;

    // Every violated rule in one text; also warns on stderr while the built-in JWT secret is set.
    Outcome<void> validate() const;
    // The rules this configuration breaks, in validate's order (none: it is valid).
    std::vector<Violation> violations() const;

    // The JSON exchange form: compact, every member in declaration order.
    std::string serialize() const;
    // Reads the exchange form from a generic JSON value (members visited in name order).
    static Outcome<AppConfig> deserialize(const shared::json::Value& v);
    // Parses `text` as a generic JSON value (a repeated name keeps the later value), then reads it.
    static Outcome<AppConfig> deserialize(std::string_view text);

    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// The TOML document alone (no header); fails only with a "Serialization error: ..." text.
Outcome<std::string> to_toml(const AppConfig& config);
// Reads a TOML document into a record; the failure text gives line, column and what was wrong.
Outcome<AppConfig> from_toml(std::string_view text);

// The fixed comment header ahead of the TOML document in the file.
std::string_view file_header();

// $XDG_CONFIG_HOME (when absolute), else $HOME/.config, else the user's home from the user
// database + /.config, else "."; then "velkora-csms/config.toml".
std::filesystem::path default_config_path();
// Replaces the file with `content` as `save` does (temp file of mode 0600, synced, renamed).
Outcome<void> replace_file(const std::filesystem::path& path, std::string_view content);
std::filesystem::path default_config_path(const EnvLookup& env);

// The file named on a command line by "--config PATH" or "--config=PATH" (the server's and the
// desktop app's only option), else default_config_path(); none on anything else or an empty path.
std::optional<std::filesystem::path> config_path_from_args(int argc, char** argv);

// The OCPP_* variables of the settings table: a text setting takes the value verbatim, a port
// only "+"? digits within 0..65535 (else the variable is ignored).
void apply_env_overrides(AppConfig& config, const EnvLookup& env);
// The port rule of the two port variables.
std::optional<std::uint16_t> parse_port(std::string_view text);

// Logs one warning per built-in secret still configured; returns how many. Called at every server
// start. The administrator's password is told from the stored account (the server's start does it).
int warn_builtin_secrets(const AppConfig& config);

// The OCPP WebSocket listener's view of the configuration.
struct Config {
    std::string host;
    std::uint16_t port = 9000;
    std::int32_t heartbeat_interval = 300;  // seconds

    static Config from(const AppConfig& app);
    // "{host}:{port}"
    std::string address() const;

    friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace velkora::config

#include "config/detail/schema.hpp"  // IWYU pragma: export
