/*
 * Checks the loaded settings and derives texts from them: defaults, the database URL and the
 * WebSocket address. AppConfig::violations walks each section through check_section, which
 * descends into nested sections and hands single settings to check, where the rule from the
 * settings table is applied. Every broken rule is collected as a pattern plus its values, and
 * validate joins them into one message through violation_text. A compile-time pass over the same
 * table rejects rules that check could not apply to a setting's type.
 */
#include "config/app_config.hpp"

#include "shared/logging/log.hpp"

#include <fmt/args.h>
#include <fmt/format.h>

#include <span>
#include <type_traits>
#include <utility>

namespace velkora::config {

using detail::setting_default;

// These functions look each default up by its member pointer, so no default value is repeated
// here.
std::string default_host() { return setting_default<&ServerConfig::api_host>(); }
std::string default_sqlite_path() { return setting_default<&SqliteConfig::path>(); }
std::string default_pg_host() { return setting_default<&PostgresConfig::host>(); }
std::string default_pg_user() { return setting_default<&PostgresConfig::username>(); }
std::string default_jwt_secret() { return setting_default<&SecurityConfig::jwt_secret>(); }
std::string default_admin_username() { return setting_default<&AdminConfig::username>(); }
std::string default_admin_email() { return setting_default<&AdminConfig::email>(); }
std::string default_admin_password() { return setting_default<&AdminConfig::password>(); }
std::string default_log_level() { return setting_default<&LoggingConfig::level>(); }
std::string default_log_format() { return setting_default<&LoggingConfig::format>(); }
std::vector<std::string> default_cors_origins() { return setting_default<&CorsConfig::allowed_origins>(); }
std::string default_ws_auth_mode() { return setting_default<&WsAuthConfig::mode>(); }

std::string_view to_string(DbType t) { return t == DbType::postgres ? "postgres" : "sqlite"; }

// The PostgreSQL form carries the password in clear text, so the result does not belong in a log.
// In the SQLite form, mode=rwc opens the file for reading and writing and creates it when it is
// missing.
std::string DatabaseSettings::connection_url() const {
    if (driver == DbType::postgres) {
        return fmt::format("postgres://{}:{}@{}:{}/{}", postgres.username, postgres.password, postgres.host,
                           postgres.port, postgres.database);
    }
    return fmt::format("sqlite://{}?mode=rwc", sqlite.path);
}

// The values are given by position, so their order must follow that of Config's members.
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

// Only the value is folded, so the accepted words must be written in lower case: "WARN" matches
// "warn", but a table word with a capital would match nothing.
bool one_of(std::string_view value, std::span<const std::string_view> accepted) {
    const std::string lowered = ascii_lower(value);
    for (auto word : accepted) {
        if (lowered == word) return true;
    }
    return false;
}

// ["a", "b"]
std::string quoted_list(std::span<const std::string_view> words) {
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("\"{}\"", words[i]);
    }
    return out + "]";
}

std::string_view text_of(const std::string& s) { return s; }
std::string_view text_of(DbType t) { return to_string(t); }

// The refusal of one setting against its table rule, if it breaks it. The values are those its
// pattern names: {0} the value (a text's length for a length rule), {1} min, {2} max, {3} the
// accepted words.
template <detail::Section R, class Field>
void check(const R& record, std::string_view section, const Field& field, std::vector<Violation>& found) {
    using detail::Rule;
    const auto& rule = field.rule;
    const auto& value = record.*(field.member);
    using M = std::remove_cvref_t<decltype(value)>;
    // Stores all values as text and always in the same four places, so a pattern can name them by
    // index whichever rule was broken.
    const auto refuse = [&](std::string pattern, auto shown, std::int64_t min, std::int64_t max, std::string words) {
        found.push_back(Violation{.setting = fmt::format("{}.{}", section, field.name),
                                  .pattern = std::move(pattern),
                                  .values = {fmt::format("{}", shown), fmt::format("{}", min), fmt::format("{}", max),
                                             std::move(words)}});
    };
    // bool counts as an integral type in C++, so it is excluded by name; a range has no meaning
    // for it.
    if constexpr (std::is_integral_v<M> && !std::is_same_v<M, bool>) {
        if (rule.kind != Rule::Kind::range) return;
        std::int64_t min = rule.min;
        if (!rule.min_of.empty()) {
            // min_of names another setting of the same section whose current value replaces the
            // fixed minimum. If that setting is 30, a value of 20 is refused and {1} shows 30.
            // When no integral setting has that name, rule.min stays in force.
            detail::for_each_field<R>([&](const auto& other) {
                using O = std::remove_cvref_t<decltype(record.*(other.member))>;
                if constexpr (std::is_integral_v<O>) {
                    if (other.name == rule.min_of) min = static_cast<std::int64_t>(record.*(other.member));
                }
            });
        }
        // The std::cmp functions compare by mathematical value, so a large unsigned setting is not
        // mistaken for a negative number. A rule without a maximum is checked only from below.
        if (std::cmp_greater_equal(value, min) && (!rule.max || std::cmp_less_equal(value, *rule.max))) return;
        const std::int64_t max = rule.max.value_or(0);
        // The doubled braces come out as single ones, leaving placeholders for violation_text to
        // fill: section "a" and field "b" give "a.b ({0}) must be between {1} and {2}".
        std::string pattern = rule.refusal.empty()
                                  ? fmt::format("{}.{} ({{0}}) must be between {{1}} and {{2}}", section, field.name)
                                  : std::string(rule.refusal);
        refuse(std::move(pattern), value, min, max, "");
    } else if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, DbType>) {
        if (rule.kind == Rule::Kind::length) {
            if constexpr (std::is_same_v<M, std::string>) {
                // With default_passes, the built-in value is accepted even when it is shorter than
                // the minimum.
                if (rule.default_passes && value == field.fallback) return;
                if (std::cmp_greater_equal(value.size(), rule.min)) return;
                // The refusal receives the length in bytes, not the text, so a secret setting is
                // not repeated in the message.
                refuse(std::string(rule.refusal), value.size(), rule.min, 0, "");
            }
        } else if (rule.kind == Rule::Kind::one_of) {
            if (one_of(text_of(value), rule.allowed)) return;
            refuse(std::string(rule.refusal), text_of(value), rule.min, 0, quoted_list(rule.allowed));
        }
    }
}

// Every setting of R (its own and those of its nested sections) against its rule.
template <detail::Section R>
void check_section(const R& record, std::string_view section, std::vector<Violation>& found) {
    detail::for_each_field<R>([&](const auto& field) {
        using M = std::remove_cvref_t<decltype(record.*(field.member))>;
        // A nested section has no rule of its own here; its settings are checked under a longer
        // key, so section "a" with field "b" reports its settings as "a.b.name".
        if constexpr (detail::Section<M>) {
            check_section(record.*(field.member), fmt::format("{}.{}", section, field.name), found);
        } else {
            check(record, section, field, found);
        }
    });
}

// A rule or an override the readers below cannot apply to its setting's type fails the build.
template <detail::Section R>
consteval bool table_applies() {
    // Starts true and is only ever cleared, so one unfit setting at any depth makes the whole
    // table fail.
    bool ok = true;
    detail::for_each_field<R>([&](const auto& field) {
        using M = typename detail::MemberPointer<decltype(field.member)>::type;
        if constexpr (detail::Section<M>) {
            ok = ok && table_applies<M>();
        } else {
            using Kind = detail::Rule::Kind;
            constexpr bool number = std::is_integral_v<M> && !std::is_same_v<M, bool>;
            constexpr bool text = std::is_same_v<M, std::string>;
            const auto kind = field.rule.kind;
            if (kind == Kind::range && !number) ok = false;
            if (kind == Kind::length && !text) ok = false;
            if (kind == Kind::one_of && !text && !std::is_same_v<M, DbType>) ok = false;
            // An environment override can be applied to text and to 16-bit unsigned numbers only.
            if (!field.env.empty() && !text && !std::is_same_v<M, std::uint16_t>) ok = false;
        }
    });
    return ok;
}
static_assert(table_applies<AppConfig>(), "a setting's rule or OCPP_* override does not fit its type");

}  // namespace

// The pattern is a parameter of its own, so a caller can put other words around the same values.
// It may use only indexes that violation.values has, because fmt throws format_error for one
// beyond them.
std::string violation_text(std::string_view pattern, const Violation& violation) {
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    for (const auto& value : violation.values) args.push_back(value);
    return fmt::vformat(pattern, args);
}

std::vector<Violation> AppConfig::violations() const {
    std::vector<Violation> found;
    // This rule joins two pairs of settings, which a table rule for a single setting does not
    // express. Equal ports are accepted when the host texts differ.
    if (server.api_port == server.ws_port && server.api_host == server.ws_host) {
        found.push_back(Violation{
            .setting = "server.api_port",
            .pattern = "API port ({0}) and WebSocket port ({1}) must be different when bound to the same host",
            .values = {fmt::format("{}", server.api_port), fmt::format("{}", server.ws_port)}});
    }
    // In the order the refusals have always been listed: the database's after the security's.
    const auto section = [&](const auto& record) {
        check_section(record, detail::section_key<std::remove_cvref_t<decltype(record)>>(), found);
    };
    section(server);
    section(security);
    section(database);
    section(admin);
    section(logging);
    section(cors);
    section(rate_limit);
    section(ws_auth);
    section(network_limits);
    return found;
}

// Reports all broken rules at once, one bullet line each, in the order violations() found them.
Outcome<void> AppConfig::validate() const {
    const auto found = violations();
    if (found.empty()) return {};
    std::string text = "Configuration validation failed:";
    for (const auto& v : found) text += fmt::format("\n  • {}", violation_text(v.pattern, v));
    return std::unexpected(std::move(text));
}

// Returns how many warnings were logged; it neither changes the settings nor stops the start.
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
