/*
 * Describes each configuration record as a compile-time tuple of typed fields and supplies the
 * helpers that walk it. A Schema specialisation ties a record to its fields through member
 * pointers, so a callback run by for_each_field sees the real member type and picks its code by
 * overload or if constexpr. A member whose type satisfies Section is a table to descend into;
 * other members are single values. Fields are found by their text key with with_field or by member
 * pointer with field_of. The tables are constants, and the views in them point at text and arrays
 * with static storage.
 */
#pragma once
// The settings table: every setting's key, default, bound, description and environment override,
// one entry each in declaration order. The records' initialisers, the TOML reader and writer, the
// JSON exchange, the validation, the OCPP_* overrides and the desktop form's bounds read it.
#include "config/app_config.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace velkora::config::detail {

// What validation accepts of a setting. `refusal` is the rule's text: {0} the value (a text's
// length for `length`), {1} min, {2} max, {3} the allowed words as ["a", "b"].
struct Rule {
    // The kind decides which of the members below count: min, max and min_of for range, min for
    // length, allowed for one_of. A setting without a bound keeps none.
    enum class Kind { none, range, length, one_of };
    Kind kind = Kind::none;
    // Starts at the lowest signed 64-bit value, so a rule that sets no minimum has no lower bound.
    std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::optional<std::int64_t> max{};            // none: no upper bound
    // A view that owns nothing: the words must outlive the rule, which is why they are
    // namespace-scope arrays and not lists built in place.
    std::span<const std::string_view> allowed{};  // one_of, compared without regard to ASCII case
    // With the default text, a write timeout of 0 reads "network_limits.ws_write_timeout_seconds
    // (0) must be between 1 and 86400".
    std::string_view refusal{};                   // empty: "{section}.{key} ({0}) must be between {1} and {2}"
    std::string_view min_of{};                    // range: at least the value of this setting of the same section
    bool default_passes = false;                  // the default is accepted whatever the rule says

    // The text may be left out only here, because the default one prints both {1} and {2}. The
    // other factories demand a text: at_least and min_length have no maximum to print, and one_of
    // has no numbers at all.
    static constexpr Rule range(std::int64_t min, std::int64_t max, std::string_view refusal = {}) {
        return Rule{.kind = Kind::range, .min = min, .max = max, .refusal = refusal};
    }
    static constexpr Rule at_least(std::int64_t min, std::string_view refusal) {
        return Rule{.kind = Kind::range, .min = min, .refusal = refusal};
    }
    static constexpr Rule min_length(std::int64_t min, std::string_view refusal) {
        return Rule{.kind = Kind::length, .min = min, .refusal = refusal};
    }
    static constexpr Rule one_of(std::span<const std::string_view> words, std::string_view refusal) {
        return Rule{.kind = Kind::one_of, .allowed = words, .refusal = refusal};
    }
    // Works on a copy, as at_least_setting does, so either can be chained onto a constexpr
    // temporary and the rule it was called on stays as it was.
    constexpr Rule passing_default() const {
        Rule out = *this;
        out.default_passes = true;
        return out;
    }
    // The fixed minimum stays in place beside the named setting, so a rule can hold both. The key
    // is plain text that no compiler check ties to a field: renaming the other setting means
    // changing it here too.
    constexpr Rule at_least_setting(std::string_view key) const {
        Rule out = *this;
        out.min_of = key;
        return out;
    }
};

// A section (a nested table) has no default of its own: its record's initialisers are.
struct Nested {};

// Each field is a type of its own, so a tuple can mix strings, numbers, lists and tables. Leaving
// Default out marks a nested table.
template <class Record, class Member, class Default = Nested>
struct Field {
    std::string_view name;
    Member Record::*member;
    // Default may differ from Member: text is held as a string_view, a list as a span and a number
    // as the literal's type, since a vector's heap storage cannot live in a constexpr table.
    // setting_default converts it to the member's type.
    Default fallback{};
    std::string_view description{};
    Rule rule{};
    std::string_view env{};  // the OCPP_* variable that overrides it at load, if any

    // Returns a changed copy, as overridden_by does. The two set different members, so their order
    // in a chain does not matter; a second bounded replaces the first rule and does not add to it.
    constexpr Field bounded(Rule r) const {
        Field out = *this;
        out.rule = r;
        return out;
    }
    constexpr Field overridden_by(std::string_view variable) const {
        Field out = *this;
        out.env = variable;
        return out;
    }
};

// One setting: its key, member, default and description (then its bound and override, if any).
template <class Record, class Member, class Default>
constexpr Field<Record, Member, Default> setting(std::string_view name, Member Record::*member, Default fallback,
                                                 std::string_view description) {
    // The rule and the override are left at their initialisers, meaning no bound and no variable,
    // until bounded or overridden_by fills them in.
    return {name, member, fallback, description};
}

// A nested table.
template <class Record, class Member>
constexpr Field<Record, Member> section(std::string_view name, Member Record::*member) {
    // Default stays Nested, so setting_default has nothing to convert for a section.
    return {name, member};
}

// Declared without a body on purpose of the concept below: a type without a specialisation is
// incomplete, so naming its fields is a substitution failure and not an error.
template <class Record>
struct Schema;

// True for a record with a table of its own, false for std::string, numbers and lists. The readers
// and writers use it to choose between descending and handling one value, so a new nested record
// needs its Schema before they can process it.
template <class T>
concept Section = requires {
    Schema<T>::fields;
};

inline constexpr std::uint64_t kDay = 86'400;
// The one is widened before the shift because shifting a 32-bit int by 40 places is undefined. The
// result is 1,099,511,627,776. The signed type matches the bounds in Rule.
inline constexpr std::int64_t kTiB = std::int64_t{1} << 40;
inline constexpr std::int64_t kGiB = std::int64_t{1} << 30;
inline constexpr std::int64_t kMiB = std::int64_t{1} << 20;

inline constexpr std::string_view kLogLevels[] = {"error", "warn", "info", "debug", "trace"};
inline constexpr std::string_view kLogFormats[] = {"text", "json"};
inline constexpr std::string_view kWsAuthModes[] = {"none", "basic"};
// Narrower than kDriverNames: the readers accept "postgres" as a known word, and it is this rule
// that refuses it, with a text saying what to set instead.
inline constexpr std::string_view kStoredDrivers[] = {"sqlite"};
// An array even for one word, because the default of a list setting is a span over it.
inline constexpr std::string_view kAnyOrigin[] = {"*"};

template <>
struct Schema<ServerConfig> {
    // Ends the failure text when the file has something else where the table belongs: server = []
    // gives "invalid type: sequence, expected struct ServerConfig".
    static constexpr std::string_view expecting = "struct ServerConfig";
    static constexpr auto fields = std::tuple{
        setting("api_host", &ServerConfig::api_host, std::string_view("0.0.0.0"),
                "address of the REST API, dashboard API, metrics and live events"),
        setting("api_port", &ServerConfig::api_port, 8080, "port of the REST API").overridden_by("OCPP_API_PORT"),
        setting("ws_host", &ServerConfig::ws_host, std::string_view("0.0.0.0"), "address the OCPP stations connect to"),
        setting("ws_port", &ServerConfig::ws_port, 9000, "port the OCPP stations connect to")
            .overridden_by("OCPP_WS_PORT"),
        setting("heartbeat_interval", &ServerConfig::heartbeat_interval, 300,
                "seconds between heartbeats, told to stations at boot")
            .bounded(Rule::at_least(10, "Heartbeat interval ({0}) must be at least {1} seconds")),
        setting("shutdown_timeout", &ServerConfig::shutdown_timeout, 30, "seconds a stop waits for running work")
            .bounded(Rule::at_least(5, "Shutdown timeout ({0}) must be at least {1} seconds")),
    };
};

template <>
struct Schema<SqliteConfig> {
    static constexpr std::string_view expecting = "struct SqliteConfig";
    static constexpr auto fields = std::tuple{
        setting("path", &SqliteConfig::path, std::string_view("./ocpp.db"),
                "database file; a relative path is kept as given"),
    };
};

template <>
struct Schema<PostgresConfig> {
    static constexpr std::string_view expecting = "struct PostgresConfig";
    // These entries keep the section alive through a read and a write. Without them the readers
    // would pass over the keys as unknown and the writers would drop them from the next file.
    static constexpr auto fields = std::tuple{
        setting("host", &PostgresConfig::host, std::string_view("localhost"), "kept in the file, not used"),
        setting("port", &PostgresConfig::port, 5432, "kept in the file, not used"),
        setting("username", &PostgresConfig::username, std::string_view("ocpp"), "kept in the file, not used"),
        setting("password", &PostgresConfig::password, std::string_view(""), "kept in the file, not used")
            .overridden_by("OCPP_DB_PASSWORD"),
        setting("database", &PostgresConfig::database, std::string_view("ocpp"), "kept in the file, not used"),
    };
};

template <>
struct Schema<DatabasePoolConfig> {
    static constexpr std::string_view expecting = "struct DatabasePoolConfig";
    // No entry here has an upper bound, so form_bound on one of these members does not compile.
    static constexpr auto fields = std::tuple{
        setting("max_connections", &DatabasePoolConfig::max_connections, 10, "most read connections"),
        setting("min_connections", &DatabasePoolConfig::min_connections, 2, "read connections kept open"),
        setting("connect_timeout_seconds", &DatabasePoolConfig::connect_timeout_seconds, 5,
                "time a connection may take to open"),
        setting("idle_timeout_seconds", &DatabasePoolConfig::idle_timeout_seconds, 300,
                "time an unused connection is kept"),
        setting("max_lifetime_seconds", &DatabasePoolConfig::max_lifetime_seconds, 1800,
                "time a connection is kept at most"),
    };
};

template <>
struct Schema<DatabaseSettings> {
    static constexpr std::string_view expecting = "struct DatabaseSettings";
    // The driver is a plain value and the other three are tables, so the TOML form writes
    // [database] with the driver first and then [database.sqlite], [database.postgres] and
    // [database.pool].
    static constexpr auto fields = std::tuple{
        // The storage layer is SQLite only; another driver would pass the reader and fail the start
        // much later.
        setting("driver", &DatabaseSettings::driver, DbType::sqlite, "the storage driver")
            .bounded(Rule::one_of(kStoredDrivers,
                                  "Database driver '{0}' is not supported: this system stores its "
                                  "data in SQLite. Set [database].driver = \"sqlite\"")),
        section("sqlite", &DatabaseSettings::sqlite),
        section("postgres", &DatabaseSettings::postgres),
        section("pool", &DatabaseSettings::pool),
    };
};

template <>
struct Schema<SecurityConfig> {
    static constexpr std::string_view expecting = "struct SecurityConfig";
    // For a length rule {0} is the length, so refusing a ten-character secret prints "(got 10)"
    // and not the secret itself. Keep {0} in that sense if the text is changed. The upper limit of
    // 720 hours is 30 days.
    static constexpr auto fields = std::tuple{
        // The built-in secret passes: the server's start warns about it through the log, in the
        // configured format (warn_builtin_secrets).
        setting("jwt_secret", &SecurityConfig::jwt_secret, kBuiltinJwtSecret, "signs the API tokens")
            .bounded(Rule::min_length(16, "JWT secret must be at least {1} characters (got {0})").passing_default())
            .overridden_by("OCPP_JWT_SECRET"),
        setting("jwt_expiration_hours", &SecurityConfig::jwt_expiration_hours, 24, "token lifetime in hours")
            .bounded(Rule::range(1, 720, "JWT expiration ({0} hours) must be between {1} and {2}")),
    };
};

template <>
struct Schema<AdminConfig> {
    static constexpr std::string_view expecting = "struct AdminConfig";
    // The password's rule has no passing_default, unlike the JWT secret's, so the built-in
    // password is held to the six characters too. Its refusal prints the length and not the
    // password.
    static constexpr auto fields = std::tuple{
        setting("username", &AdminConfig::username, std::string_view("admin"), "the first administrator's name")
            .overridden_by("OCPP_ADMIN_USERNAME"),
        setting("email", &AdminConfig::email, std::string_view("admin@velkora-csms.local"),
                "the first administrator's address")
            .overridden_by("OCPP_ADMIN_EMAIL"),
        setting("password", &AdminConfig::password, kBuiltinAdminPassword, "the first administrator's password")
            .bounded(Rule::min_length(6, "Admin password must be at least {1} characters (got {0})"))
            .overridden_by("OCPP_ADMIN_PASSWORD"),
    };
};

template <>
struct Schema<LoggingConfig> {
    static constexpr std::string_view expecting = "struct LoggingConfig";
    // The words are compared without regard to case, so "INFO" satisfies the level's rule although
    // the list has "info".
    static constexpr auto fields = std::tuple{
        setting("level", &LoggingConfig::level, std::string_view("info"), "what is logged")
            .bounded(Rule::one_of(kLogLevels, "Invalid log level '{0}'. Valid: {3}"))
            .overridden_by("OCPP_LOG_LEVEL"),
        setting("format", &LoggingConfig::format, std::string_view("text"),
                "one line of text or one JSON object per record")
            .bounded(Rule::one_of(kLogFormats, "Invalid log format '{0}'. Valid: {3}"))
            .overridden_by("OCPP_LOG_FORMAT"),
    };
};

template <>
struct Schema<CorsConfig> {
    static constexpr std::string_view expecting = "struct CorsConfig";
    // The default is a span over kAnyOrigin, which setting_default copies into a vector holding
    // the one string "*".
    static constexpr auto fields = std::tuple{
        setting("allowed_origins", &CorsConfig::allowed_origins, std::span(kAnyOrigin),
                "origins allowed to call the API from a browser; \"*\" allows any"),
    };
};

template <>
struct Schema<RateLimitConfig> {
    static constexpr std::string_view expecting = "struct RateLimitConfig";
    static constexpr auto fields = std::tuple{
        setting("api_requests_per_minute", &RateLimitConfig::api_requests_per_minute, 100,
                "API requests a minute per client address"),
        setting("login_attempts_per_minute", &RateLimitConfig::login_attempts_per_minute, 10,
                "logins a minute per client address"),
        setting("ws_connections_per_minute", &RateLimitConfig::ws_connections_per_minute, 600,
                "station connections a minute per client address"),
    };
};

template <>
struct Schema<WsAuthConfig> {
    static constexpr std::string_view expecting = "struct WsAuthConfig";
    static constexpr auto fields = std::tuple{
        setting("mode", &WsAuthConfig::mode, std::string_view("none"),
                "\"none\", or \"basic\": stations sign in with their password")
            .bounded(Rule::one_of(kWsAuthModes, "Invalid ws_auth.mode '{0}'. Valid: {3}")),
        setting("reject_unknown_charge_points", &WsAuthConfig::reject_unknown_charge_points, false,
                "with mode \"none\": refuse ids that are not in the database"),
    };
};

// Bounds that keep one hostile or stuck peer from taking memory, descriptors or log space.
template <>
struct Schema<NetworkLimitsConfig> {
    using N = NetworkLimitsConfig;
    static constexpr std::string_view expecting = "struct NetworkLimitsConfig";
    // kDay is unsigned while Rule takes signed bounds; the cast is made once here so the entries
    // below need none.
    static constexpr std::int64_t kDaySeconds = static_cast<std::int64_t>(kDay);
    // By default the inbound total of 64 MiB holds four messages of the largest size, 16 MiB, and
    // one address's 25 percent of it is 16 MiB, exactly one such message. Changing one of the
    // three shifts that balance. Raising ws_inbound_max_bytes to 128 MiB alone breaks the min_of
    // rule of the total, although 64 MiB still lies within its fixed range of 0 to 1 TiB.
    static constexpr auto fields = std::tuple{
        setting("ws_outbound_max_bytes", &N::ws_outbound_max_bytes, 16 * kMiB, "unsent bytes queued for one station")
            .bounded(Rule::range(65'536, kTiB)),
        setting("ws_write_timeout_seconds", &N::ws_write_timeout_seconds, 30, "one frame must be written within this")
            .bounded(Rule::range(1, kDaySeconds)),
        setting("api_connections_per_ip", &N::api_connections_per_ip, 128, "open API connections from one address")
            .bounded(Rule::range(1, 1'000'000)),
        setting("api_header_timeout_seconds", &N::api_header_timeout_seconds, 10,
                "a new connection's first request head")
            .bounded(Rule::range(1, kDaySeconds)),
        setting("log_frame_max_bytes", &N::log_frame_max_bytes, 2048, "a frame in a log line is cut here")
            .bounded(Rule::range(64, kGiB)),
        setting("ws_inbound_max_bytes", &N::ws_inbound_max_bytes, 16 * kMiB,
                "one message from a station; larger ends it")
            .bounded(Rule::range(65'536, kGiB)),
        // One message of the largest allowed size must fit in what all stations may hold.
        setting("ws_inbound_total_max_bytes", &N::ws_inbound_total_max_bytes, 64 * kMiB,
                "messages being read, all stations together")
            .bounded(Rule::range(0, kTiB).at_least_setting("ws_inbound_max_bytes")),
        setting("api_response_buffer_max_bytes", &N::api_response_buffer_max_bytes, 4 * kMiB,
                "unread answers held for one HTTP/2 client")
            .bounded(Rule::range(65'536, kTiB)),
        setting("ws_inbound_stall_timeout_seconds", &N::ws_inbound_stall_timeout_seconds, 10,
                "an unfinished message without new bytes this long ends it")
            .bounded(Rule::range(1, kDaySeconds)),
        setting("ws_inbound_min_bytes_per_second", &N::ws_inbound_min_bytes_per_second, 1024,
                "an unfinished message's least rate, per such span; 0: none")
            .bounded(Rule::range(0, kGiB)),
        setting("ws_inbound_address_share_percent", &N::ws_inbound_address_share_percent, 25,
                "of the total, one address may hold (at least one message)")
            .bounded(Rule::range(1, 100)),
        setting("api_h2_handlers_per_ip", &N::api_h2_handlers_per_ip, 32,
                "HTTP/2 requests of one address worked on at once")
            .bounded(Rule::range(1, 1'000'000)),
        setting("ws_descriptor_reserve", &N::ws_descriptor_reserve, 512,
                "descriptors station connections leave to the API and the database")
            .bounded(Rule::range(16, 1'000'000)),
        setting("ws_connections_address_share_percent", &N::ws_connections_address_share_percent, 50,
                "of the station connections, one address may hold")
            .bounded(Rule::range(1, 100)),
        setting("ws_command_queue_max", &N::ws_command_queue_max, 32,
                "commands waiting behind a station's one outstanding CALL")
            .bounded(Rule::range(0, 100'000)),
        setting("device_reports_max_bytes_per_station", &N::device_reports_max_bytes_per_station, 16 * kMiB,
                "what one station's device reports hold")
            .bounded(Rule::range(65'536, kTiB)),
    };
};

template <>
struct Schema<AppConfig> {
    static constexpr std::string_view expecting = "struct AppConfig";
    // The root holds sections and no plain values, so the TOML form has no keys outside a table.
    // section_key searches this level alone.
    static constexpr auto fields = std::tuple{
        section("server", &AppConfig::server),
        section("database", &AppConfig::database),
        section("security", &AppConfig::security),
        section("admin", &AppConfig::admin),
        section("logging", &AppConfig::logging),
        section("cors", &AppConfig::cors),
        section("rate_limit", &AppConfig::rate_limit),
        section("ws_auth", &AppConfig::ws_auth),
        section("network_limits", &AppConfig::network_limits),
    };
};

// Calls f(field) for every field of R in declaration order.
template <Section R, class F>
constexpr void for_each_field(F&& f) {
    // The comma fold runs left to right, which gives the declaration order. The callback is
    // instantiated for each field's type, so it must be generic and compile for all of them. It
    // cannot stop the walk; callers that want to stop early keep a flag.
    std::apply([&](const auto&... field) { (f(field), ...); }, Schema<R>::fields);
}

// Calls f(record.*member, field) for the field named `name`; returns false when there is none.
template <Section R, class F>
bool with_field(R& record, std::string_view name, F&& f) {
    // The flag makes the first match win, since the walk goes on to the end. Although f runs at
    // most once, it is compiled for every member type of R, so a reader needs an overload for each
    // of them.
    bool found = false;
    for_each_field<R>([&](const auto& field) {
        if (!found && field.name == name) {
            found = true;
            f(record.*(field.member), field);
        }
    });
    // Both readers ignore this result, and so a key that is not in the table is skipped without a
    // failure.
    return found;
}

// The table's entry of one setting, by its member.
template <auto Member>
constexpr const auto& field_of() {
    using R = typename MemberPointer<decltype(Member)>::record;
    using M = typename MemberPointer<decltype(Member)>::type;
    // Found at compile time, as std::get needs a constant. The search result starts at the tuple's
    // size, so a member that has no entry gives an index past the end and stops the build instead
    // of returning a wrong field.
    constexpr std::size_t index = [] {
        std::size_t at = 0, found = std::tuple_size_v<std::remove_cvref_t<decltype(Schema<R>::fields)>>;
        for_each_field<R>([&](const auto& field) {
            // Pointers to members of different types cannot be compared, so the type is checked
            // first and the comparison is compiled only where it matches.
            if constexpr (std::is_same_v<decltype(field.member), M R::*>) {
                if (field.member == Member) found = at;
            }
            // Counts fields of other types as well, because the index is a place in the whole
            // tuple: for ServerConfig::ws_port it passes api_host, api_port and ws_host and ends
            // with 3.
            ++at;
        });
        return found;
    }();
    return std::get<index>(Schema<R>::fields);
}

// The key of the section that holds records of type R in the file.
template <Section R>
constexpr std::string_view section_key() {
    // Stays empty when R is not directly under AppConfig, as with the record behind
    // [database.sqlite]. The match is by type alone, so if two sections shared a record type the
    // later one would win.
    std::string_view key;
    for_each_field<AppConfig>([&](const auto& field) {
        if constexpr (std::is_same_v<typename MemberPointer<decltype(field.member)>::type, R>) key = field.name;
    });
    return key;
}

// What the desktop settings form needs of a number setting: where it is and what validation accepts.
struct FormBound {
    std::string_view section, key;
    std::int64_t min, max;
};

template <auto Member>
constexpr FormBound form_bound() {
    using R = typename MemberPointer<decltype(Member)>::record;
    const auto& field = field_of<Member>();
    // Rules made by at_least have no maximum and are rejected here at build time, before max is
    // dereferenced below.
    static_assert(field_of<Member>().rule.max.has_value(), "the form's bound is a range");
    // For the JWT lifetime this gives "security", "jwt_expiration_hours", 1 and 720. Only the
    // fixed minimum is passed on; a min_of key is not part of a FormBound.
    return FormBound{section_key<R>(), field.name, field.rule.min, *field.rule.max};
}

// The words the readers know, listed in their failure texts. It must agree with driver_named,
// which compares with its own literals.
inline constexpr std::string_view kDriverNames[] = {"sqlite", "postgres"};
inline constexpr std::string_view kDriverExpecting = "string or map";

// The driver written exactly (lower case, no blanks), else nullopt.
inline std::optional<DbType> driver_named(std::string_view name) {
    if (name == "sqlite") return DbType::sqlite;
    if (name == "postgres") return DbType::postgres;
    return std::nullopt;
}

// Gives the default as a fresh value of the member's own type, looked up by member pointer, so a
// misspelt setting fails to compile.
template <auto Member>
typename MemberPointer<decltype(Member)>::type setting_default() {
    using M = typename MemberPointer<decltype(Member)>::type;
    const auto& fallback = field_of<Member>().fallback;
    // A span does not convert to a vector, and its elements are views, so the strings are built
    // one by one from the range.
    if constexpr (std::is_same_v<M, std::vector<std::string>>) {
        return M(fallback.begin(), fallback.end());
    } else {
        // The cast is needed because a string_view converts to std::string only explicitly. For
        // numbers it also silences narrowing, so a default in the table must fit its member's
        // type.
        return static_cast<M>(fallback);
    }
}

}  // namespace velkora::config::detail
