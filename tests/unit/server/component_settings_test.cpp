#include "server/component_settings.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velkora::server {
namespace {

// Each component takes its settings from its own sections of the configuration, unchanged.
TEST(ComponentSettings, AdminShutdownAndRouteSettingsComeFromTheirSections) {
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

TEST(ComponentSettings, AShutdownTimeoutBeyondTheClockIsCappedNotWrapped) {
    auto config = config::AppConfig::defaults();
    config.server.shutdown_timeout = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(ShutdownSettings::from(config).timeout.count(), std::numeric_limits<std::chrono::seconds::rep>::max());
}

}  // namespace
}  // namespace velkora::server
