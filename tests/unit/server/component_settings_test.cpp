/*
 * Checks that each server component's settings are copied from the right fields of the application
 * configuration. The tests change a default configuration, pass it to the from functions and
 * compare field by field. They also hold the components' built-in defaults against those of the
 * configuration, so the two can't drift apart for the compared fields. The last test covers a
 * timeout too large for the clock type.
 */
#include "server/component_settings.hpp"

#include "application/charging/commands/command_sender.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velkora::server {
namespace {

// Each component takes its settings from its own sections of the configuration, unchanged.
TEST(ComponentSettings, AdminShutdownAndRouteSettingsComeFromTheirSections) {
    // Starts from the defaults and sets only the fields under test, so a value that turns up in
    // the settings must come from the matching section.
    auto config = config::AppConfig::defaults();
    config.admin.username = "root";
    config.admin.email = "root@example.test";
    config.admin.password = "correct horse";
    config.server.shutdown_timeout = 7;
    config.cors.allowed_origins = {"https://ops.example.test"};
    config.rate_limit.api_requests_per_minute = 250;
    config.rate_limit.login_attempts_per_minute = 3;

    const auto admin = AdminSettings::from(config);
    EXPECT_EQ(admin.username, "root");
    EXPECT_EQ(admin.email, "root@example.test");
    EXPECT_EQ(admin.password, "correct horse");
    EXPECT_EQ(ShutdownSettings::from(config).timeout, std::chrono::seconds(7));
    const auto routes = RestRouteSettings::from(config);
    EXPECT_EQ(routes.allowed_origins, std::vector<std::string>{"https://ops.example.test"});
    EXPECT_EQ(routes.api_requests_per_minute, 250u);
    EXPECT_EQ(routes.login_attempts_per_minute, 3u);
}

// The listeners' bounds come from [network_limits], and their defaults are the record's.
TEST(ComponentSettings, ListenerBoundsComeFromTheNetworkLimitsSection) {
    using std::chrono::seconds;
    auto configured = config::AppConfig::defaults();
    // A reference, so the assignments below change configured itself.
    auto& n = configured.network_limits;
    // No two of these values are equal, so a bound copied from the wrong field shows up. The byte
    // limits, for instance, run from 70'001 to 70'005 and differ only in the last digit.
    n.ws_outbound_max_bytes = 70'001;
    n.ws_write_timeout_seconds = 31;
    n.api_connections_per_ip = 129;
    n.api_header_timeout_seconds = 11;
    n.log_frame_max_bytes = 2049;
    n.ws_inbound_max_bytes = 70'002;
    n.ws_inbound_total_max_bytes = 70'003;
    n.api_response_buffer_max_bytes = 70'004;
    n.ws_inbound_stall_timeout_seconds = 12;
    n.ws_inbound_min_bytes_per_second = 1025;
    n.ws_inbound_address_share_percent = 26;
    n.api_h2_handlers_per_ip = 33;
    n.ws_descriptor_reserve = 513;
    n.ws_connections_address_share_percent = 51;
    n.ws_command_queue_max = 34;
    n.device_reports_max_bytes_per_station = 70'005;
    const config::NetworkLimitsConfig defaults{};
    // Runs once with the defaults and once with the changed values. Only the second run can reveal
    // a setting that ignores the configuration and happens to equal its default.
    for (const auto& limits : {defaults, n}) {
        SCOPED_TRACE(limits == defaults ? "defaults" : "configured");
        // Each round takes a new configuration and replaces just the network limits, so nothing
        // else can influence the listener settings.
        auto config = config::AppConfig::defaults();
        config.network_limits = limits;
        const auto ocpp = OcppListenerSettings::from(config);
        // The configuration holds plain numbers of seconds; the settings hold durations. Comparing
        // with seconds(...) checks the unit along with the number.
        EXPECT_EQ(ocpp.server.write_timeout, seconds(limits.ws_write_timeout_seconds));
        EXPECT_EQ(ocpp.server.outbound_max_bytes, limits.ws_outbound_max_bytes);
        EXPECT_EQ(ocpp.server.inbound_max_bytes, limits.ws_inbound_max_bytes);
        EXPECT_EQ(ocpp.server.inbound_total_max_bytes, limits.ws_inbound_total_max_bytes);
        EXPECT_EQ(ocpp.server.inbound_address_share_percent, limits.ws_inbound_address_share_percent);
        EXPECT_EQ(ocpp.server.inbound_stall_timeout, seconds(limits.ws_inbound_stall_timeout_seconds));
        EXPECT_EQ(ocpp.server.inbound_min_bytes_per_second, limits.ws_inbound_min_bytes_per_second);
        EXPECT_EQ(ocpp.server.descriptor_reserve, limits.ws_descriptor_reserve);
        EXPECT_EQ(ocpp.server.connections_address_share_percent, limits.ws_connections_address_share_percent);
        EXPECT_EQ(ocpp.log_frame_max_bytes, limits.log_frame_max_bytes);
        const auto rest = RestListenerSettings::from(config);
        EXPECT_EQ(rest.options.connections_per_ip, limits.api_connections_per_ip);
        EXPECT_EQ(rest.options.header_timeout, seconds(limits.api_header_timeout_seconds));
        EXPECT_EQ(rest.options.h2_response_buffer_bytes, limits.api_response_buffer_max_bytes);
        EXPECT_EQ(rest.options.h2_handlers_per_ip, limits.api_h2_handlers_per_ip);
        EXPECT_EQ(CommandSettings::from(config).queue_max, limits.ws_command_queue_max);
        EXPECT_EQ(DeviceReportSettings::from(config).max_bytes_per_station, limits.device_reports_max_bytes_per_station);
    }
    // Options made without a configuration (as tests make them) carry the same defaults.
    const ws::OcppServer::Settings ws_defaults;
    // Goes through from once more, so the built-in defaults are compared with what a default
    // configuration really yields.
    const auto from_defaults = OcppListenerSettings::from(config::AppConfig::defaults()).server;
    EXPECT_EQ(ws_defaults.write_timeout, from_defaults.write_timeout);
    EXPECT_EQ(ws_defaults.inbound_total_max_bytes, from_defaults.inbound_total_max_bytes);
    // The ping interval and the stream limit further down are compared with fixed numbers, not
    // with a field of the network limits: 30'000 ms is half a minute.
    EXPECT_EQ(ws_defaults.ping_interval, std::chrono::milliseconds(30'000));
    EXPECT_EQ(app::CommandSender::Settings{}.queue_max, defaults.ws_command_queue_max);
    const http::ServerOptions http_defaults;
    EXPECT_EQ(http_defaults.connections_per_ip, defaults.api_connections_per_ip);
    EXPECT_EQ(http_defaults.h2_max_concurrent_streams, 100u);
    EXPECT_EQ(app::DeviceReportStore::Limits{}.max_bytes_per_station, defaults.device_reports_max_bytes_per_station);
}

TEST(ComponentSettings, AShutdownTimeoutBeyondTheClockIsCappedNotWrapped) {
    auto config = config::AppConfig::defaults();
    // The configured number is unsigned, but the duration counts in a signed type. With a 64-bit
    // count, a plain conversion of 2^64 - 1 would give -1 second, a timeout already over. The
    // largest count the type can hold is expected instead.
    config.server.shutdown_timeout = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(ShutdownSettings::from(config).timeout.count(), std::numeric_limits<std::chrono::seconds::rep>::max());
}

}  // namespace
}  // namespace velkora::server
