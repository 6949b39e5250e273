/*
 * Pins the built-in configuration field by field, then checks what is derived from it: the
 * database URL and the smaller Config built from the WebSocket settings. Nearly all expected
 * values are literals, so changing a default means changing this test too. The last test runs the
 * same defaults through validate(), which catches a default that breaks a validation rule.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

using namespace velkora::config;

TEST(ConfigDefaults, EveryKeyHasItsDefault) {
    const AppConfig c = AppConfig::defaults();
    EXPECT_EQ(c.server.api_host, "0.0.0.0");
    EXPECT_EQ(c.server.api_port, 8080);
    EXPECT_EQ(c.server.ws_host, "0.0.0.0");
    EXPECT_EQ(c.server.ws_port, 9000);
    EXPECT_EQ(c.server.heartbeat_interval, 300);
    EXPECT_EQ(c.server.shutdown_timeout, 30u);
    EXPECT_EQ(c.database.driver, DbType::sqlite);
    EXPECT_EQ(c.database.sqlite.path, "./ocpp.db");
    EXPECT_EQ(c.database.postgres.host, "localhost");
    EXPECT_EQ(c.database.postgres.port, 5432);
    EXPECT_EQ(c.database.postgres.username, "ocpp");
    EXPECT_EQ(c.database.postgres.password, "");
    EXPECT_EQ(c.database.postgres.database, "ocpp");
    EXPECT_EQ(c.database.pool.max_connections, 10u);
    EXPECT_EQ(c.database.pool.min_connections, 2u);
    EXPECT_EQ(c.database.pool.connect_timeout_seconds, 5u);
    EXPECT_EQ(c.database.pool.idle_timeout_seconds, 300u);
    EXPECT_EQ(c.database.pool.max_lifetime_seconds, 1800u);
    EXPECT_EQ(c.security.jwt_secret, "replace-this-signing-phrase-on-deploy");
    EXPECT_EQ(c.security.jwt_secret.size(), 37u);
    EXPECT_EQ(c.security.jwt_expiration_hours, 24);
    EXPECT_EQ(c.admin.username, "admin");
    EXPECT_EQ(c.admin.email, default_admin_email());
    // Comparing with default_admin_email() would also succeed if both were empty, so that case is
    // excluded separately.
    EXPECT_FALSE(c.admin.email.empty());
    EXPECT_EQ(c.admin.password, "owner947");
    EXPECT_EQ(c.logging.level, "info");
    EXPECT_EQ(c.logging.format, "text");
    EXPECT_EQ(c.cors.allowed_origins, std::vector<std::string>{"*"});
    EXPECT_EQ(c.rate_limit.api_requests_per_minute, 100u);
    EXPECT_EQ(c.rate_limit.login_attempts_per_minute, 10u);
    EXPECT_EQ(c.rate_limit.ws_connections_per_minute, 600u);
    EXPECT_EQ(c.ws_auth.mode, "none");
    EXPECT_FALSE(c.ws_auth.reject_unknown_charge_points);

    // The exact widths are part of the record.
    static_assert(std::is_same_v<decltype(ServerConfig::api_port), std::uint16_t>);
    // These checks run at compile time: a changed field type stops the build even if its default
    // value stays the same.
    static_assert(std::is_same_v<decltype(ServerConfig::heartbeat_interval), std::int32_t>);
    static_assert(std::is_same_v<decltype(ServerConfig::shutdown_timeout), std::uint64_t>);
    static_assert(std::is_same_v<decltype(DatabasePoolConfig::max_connections), std::uint32_t>);
    static_assert(std::is_same_v<decltype(SecurityConfig::jwt_expiration_hours), std::int64_t>);
}

TEST(ConfigDefaults, ConnectionUrlAndListenerView) {
    DatabaseSettings db;
    // In an SQLite URI, mode=rwc opens the file for reading and writing and creates it if it is
    // missing.
    EXPECT_EQ(db.connection_url(), "sqlite://./ocpp.db?mode=rwc");
    // The driver alone selects the URL form; the SQLite path stays set and is ignored from here
    // on.
    db.driver = DbType::postgres;
    db.postgres = {.host = "db.local", .port = 6543, .username = "u:x", .password = "p@ss:w", .database = "csms"};
    EXPECT_EQ(db.connection_url(), "postgres://u:x:p@ss:w@db.local:6543/csms");

    AppConfig app;
    EXPECT_EQ(Config::from(app).address(), "0.0.0.0:9000");
    app.server.ws_host = "127.0.0.1";
    app.server.ws_port = 9100;
    app.server.heartbeat_interval = 42;
    const Config view = Config::from(app);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(view, (Config{"127.0.0.1", 9100, 42}));
    EXPECT_EQ(view.address(), "127.0.0.1:9100");
}

TEST(ConfigDefaults, DefaultsPassValidation) {
    EXPECT_TRUE(AppConfig::defaults().validate());
}
