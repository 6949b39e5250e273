#pragma once
// The configuration of the server half: one record of eight sections, its TOML file
// (config_file.cpp, toml_form.cpp), its JSON exchange form (json_form.cpp) and its validation.
// Default member initialisers are the defaults: a value-initialised record is the default record.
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
// The token lifetimes that validation accepts, in hours.
inline constexpr std::int64_t kMinJwtExpirationHours = 1;
inline constexpr std::int64_t kMaxJwtExpirationHours = 720;
inline constexpr std::string_view kBuiltinAdminPassword = "owner947";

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
    std::string api_host = default_host();
    std::uint16_t api_port = 8080;
    std::string ws_host = default_host();
    std::uint16_t ws_port = 9000;
    std::int32_t heartbeat_interval = 300;  // seconds
    std::uint64_t shutdown_timeout = 30;    // seconds

    static Outcome<ServerConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

enum class DbType { sqlite, postgres };

// "sqlite" / "postgres"
std::string_view to_string(DbType t);

struct SqliteConfig {
    std::string path = default_sqlite_path();  // a relative path is kept as given

    static Outcome<SqliteConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const SqliteConfig&, const SqliteConfig&) = default;
};

struct PostgresConfig {
    std::string host = default_pg_host();
    std::uint16_t port = 5432;
    std::string username = default_pg_user();
    std::string password;
    std::string database = "ocpp";

    static Outcome<PostgresConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const PostgresConfig&, const PostgresConfig&) = default;
};

struct DatabasePoolConfig {
    std::uint32_t max_connections = 10;
    std::uint32_t min_connections = 2;
    std::uint64_t connect_timeout_seconds = 5;
    std::uint64_t idle_timeout_seconds = 300;
    std::uint64_t max_lifetime_seconds = 1800;

    static Outcome<DatabasePoolConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const DatabasePoolConfig&, const DatabasePoolConfig&) = default;
};

struct DatabaseSettings {
    DbType driver = DbType::sqlite;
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
    std::string jwt_secret = default_jwt_secret();
    std::int64_t jwt_expiration_hours = 24;

    static Outcome<SecurityConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const SecurityConfig&, const SecurityConfig&) = default;
};

struct AdminConfig {
    std::string username = default_admin_username();
    std::string email = default_admin_email();
    std::string password = default_admin_password();

    static Outcome<AdminConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const AdminConfig&, const AdminConfig&) = default;
};

// Stored and validated only: logging is set up from VELKORA_LOG before the configuration is read.
struct LoggingConfig {
    std::string level = default_log_level();
    std::string format = default_log_format();

    static Outcome<LoggingConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const LoggingConfig&, const LoggingConfig&) = default;
};

struct CorsConfig {
    std::vector<std::string> allowed_origins = default_cors_origins();  // "*" allows any origin

    static Outcome<CorsConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const CorsConfig&, const CorsConfig&) = default;
};

struct RateLimitConfig {
    std::uint32_t api_requests_per_minute = 100;
    std::uint32_t login_attempts_per_minute = 10;
    std::uint32_t ws_connections_per_minute = 600;

    static Outcome<RateLimitConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const RateLimitConfig&, const RateLimitConfig&) = default;
};

struct WsAuthConfig {
    std::string mode = default_ws_auth_mode();  // "none" or "basic", any case
    bool reject_unknown_charge_points = false;

    static Outcome<WsAuthConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const WsAuthConfig&, const WsAuthConfig&) = default;
};

// Bounds that keep one hostile or stuck peer from taking memory, descriptors or log space.
struct NetworkLimitsConfig {
    std::uint64_t ws_outbound_max_bytes = 16 * 1024 * 1024;  // unsent bytes queued for one station
    std::uint64_t ws_write_timeout_seconds = 30;             // one frame must be written within this
    std::uint32_t api_connections_per_ip = 128;               // open API connections from one address
    std::uint64_t api_header_timeout_seconds = 10;            // a new connection's first request head
    std::uint64_t log_frame_max_bytes = 2048;                 // a frame in a log line is cut here
    std::uint64_t ws_inbound_max_bytes = 16 * 1024 * 1024;   // one message from a station; larger ends it
    std::uint64_t ws_inbound_total_max_bytes = 64 * 1024 * 1024;  // messages being read, all stations together
    std::uint64_t api_response_buffer_max_bytes = 4 * 1024 * 1024;  // unread answers held for one HTTP/2 client
    std::uint64_t ws_inbound_stall_timeout_seconds = 10;  // an unfinished message without new bytes this long ends it
    std::uint64_t ws_inbound_min_bytes_per_second = 1024;  // an unfinished message's least rate, per such span; 0: none
    std::uint32_t ws_inbound_address_share_percent = 25;  // of the total, one address may hold (at least one message)
    std::uint32_t api_h2_handlers_per_ip = 32;  // HTTP/2 requests of one address worked on at once
    std::uint32_t ws_descriptor_reserve = 512;  // descriptors station connections leave to the API and the database
    std::uint32_t ws_connections_address_share_percent = 50;  // of the station connections, one address may hold
    std::uint32_t ws_command_queue_max = 32;  // commands waiting behind a station's one outstanding CALL
    std::uint64_t device_reports_max_bytes_per_station = 16 * 1024 * 1024;  // what one station's device reports hold

    static Outcome<NetworkLimitsConfig> deserialize(const shared::json::Value& v);
    friend bool operator==(const NetworkLimitsConfig&, const NetworkLimitsConfig&) = default;
};

// The rules validation holds a configuration to.
enum class Rule {
    distinct_ports,         // API port, WebSocket port
    heartbeat_interval,     // value, least
    shutdown_timeout,       // value, least
    jwt_secret_length,      // length, least
    jwt_expiration,         // hours, min, max
    database_driver,        // driver
    admin_password_length,  // length, least
    log_level,              // value, the accepted words
    log_format,             // value, the accepted words
    ws_auth_mode,           // value, the accepted words
    network_limit,          // key, value, min, max
};

// One broken rule with the values its text names, already written out, in the order above.
struct Violation {
    Rule rule;
    std::vector<std::string> values;
    friend bool operator==(const Violation&, const Violation&) = default;
};

// The English text of a rule, an fmt pattern over the violation's values (validate's texts).
std::string_view english_pattern(Rule rule);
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

// OCPP_JWT_SECRET, OCPP_DB_PASSWORD, OCPP_ADMIN_PASSWORD, OCPP_ADMIN_USERNAME, OCPP_ADMIN_EMAIL,
// OCPP_LOG_LEVEL, OCPP_LOG_FORMAT (verbatim) and OCPP_API_PORT, OCPP_WS_PORT (ignored unless
// "+"? digits within 0..65535).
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
