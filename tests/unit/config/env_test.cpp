/*
 * Checks how environment variables change the configuration, using an injected lookup so that no
 * test has to set real ones. A helper turns a map into that lookup; the tests pass it to the
 * override step or the default path rule, then compare fields, validation texts or path parts.
 * Port text is also tested alone, because a port that fails to parse must leave the earlier value
 * in place.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace velkora::config;

namespace {

// The lookup owns its map, so it can outlive the call that built it. An absent name gives nullopt
// while a name set to "" gives an empty string, and the empty-secret test depends on that
// difference.
EnvLookup fake_env(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace

TEST(ConfigEnv, PortRule) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    // One leading plus and leading zeros are accepted, so 0008081 is 8081, but blanks, a second
    // sign and digit separators are not. 70000 exceeds the 16-bit limit of 65535 and must be
    // refused, not wrapped to 4464.
    const Case cases[] = {
        {"8081", 8081}, {"+8081", 8081}, {"0", 0},          {"65535", 65535},    {"0008081", 8081},
        {" 8081", {}},  {"8081 ", {}},   {"80a", {}},       {"-1", {}},          {"70000", {}},
        {"", {}},       {"+", {}},       {"++8081", {}},    {"+-1", {}},         {"8_081", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << '"' << c.text << '"';
}

TEST(ConfigEnv, OverridesReplaceSettingsVerbatim) {
    AppConfig c;
    apply_env_overrides(c, fake_env({
                               {"OCPP_JWT_SECRET", " spaced secret "},
                               {"OCPP_DB_PASSWORD", "db-pw"},
                               {"OCPP_ADMIN_PASSWORD", "admin-pw"},
                               {"OCPP_ADMIN_USERNAME", "root"},
                               {"OCPP_ADMIN_EMAIL", "root@example.org"},
                               {"OCPP_LOG_LEVEL", "DEBUG"},
                               {"OCPP_LOG_FORMAT", "json"},
                               {"OCPP_API_PORT", "+8081"},
                               {"OCPP_WS_PORT", "9100"},
                           }));
    EXPECT_EQ(c.security.jwt_secret, " spaced secret ");
    EXPECT_EQ(c.database.postgres.password, "db-pw");
    EXPECT_EQ(c.admin.password, "admin-pw");
    EXPECT_EQ(c.admin.username, "root");
    EXPECT_EQ(c.admin.email, "root@example.org");
    EXPECT_EQ(c.logging.level, "DEBUG");
    EXPECT_EQ(c.logging.format, "json");
    EXPECT_EQ(c.server.api_port, 8081);
    EXPECT_EQ(c.server.ws_port, 9100);
}

TEST(ConfigEnv, BadPortsAreIgnoredAndEmptyTextsApply) {
    AppConfig c;
    apply_env_overrides(c, fake_env({{"OCPP_API_PORT", " 8081"}, {"OCPP_WS_PORT", "70000"}, {"OCPP_JWT_SECRET", ""}}));
    // Both port texts are rejected, so the defaults stay. The empty secret is applied, and
    // validation then counts 0 characters against the minimum of 16.
    EXPECT_EQ(c.server.api_port, 8080);
    EXPECT_EQ(c.server.ws_port, 9000);
    EXPECT_EQ(c.security.jwt_secret, "");
    EXPECT_EQ(c.validate().error(),
              "Configuration validation failed:\n  • JWT secret must be at least 16 characters (got 0)");

    AppConfig untouched;
    apply_env_overrides(untouched, fake_env({}));
    EXPECT_EQ(untouched, AppConfig::defaults());
}

// Storage is SQLite only: a PostgreSQL password from the environment does not make that driver valid.
TEST(ConfigEnv, PostgresPasswordFromEnvironmentDoesNotMakeThatDriverValid) {
    AppConfig c;
    // At 25 characters this passes the length rule, leaving the driver as the one thing validation
    // objects to; changing it to sqlite below is then enough.
    c.security.jwt_secret = "a-secret-of-enough-length";
    c.database.driver = DbType::postgres;
    apply_env_overrides(c, fake_env({{"OCPP_DB_PASSWORD", "secret"}}));
    EXPECT_EQ(c.database.postgres.password, "secret");
    ASSERT_FALSE(c.validate());
    EXPECT_NE(c.validate().error().find("Database driver 'postgres' is not supported"), std::string::npos);
    c.database.driver = DbType::sqlite;
    EXPECT_TRUE(c.validate());
}

TEST(ConfigEnv, DefaultPathFollowsXdgRules) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* path;
    };
    // XDG_CONFIG_HOME counts when it is an absolute path; a relative or empty value falls back to
    // .config under HOME.
    const Case cases[] = {
        {{{"HOME", "/home/op"}}, "/home/op/.config/velkora-csms/config.toml"},
        {{{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", "/xdg"}}, "/xdg/velkora-csms/config.toml"},
        {{{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", "relative/dir"}}, "/home/op/.config/velkora-csms/config.toml"},
        {{{"HOME", "/home/op"}, {"XDG_CONFIG_HOME", ""}}, "/home/op/.config/velkora-csms/config.toml"},
    };
    for (const auto& c : cases) EXPECT_EQ(default_config_path(fake_env(c.env)).string(), c.path);

    // No HOME: the user database (or "." when it has no home either).
    const auto fallback = default_config_path(fake_env({{"HOME", ""}}));
    // The directory above these two parts depends on the account running the test, so it is not
    // compared.
    EXPECT_EQ(fallback.filename(), "config.toml");
    EXPECT_EQ(fallback.parent_path().filename(), "velkora-csms");
}
