/*
 * Checks how the server settles its start configuration and what it lets into logged request
 * targets. The first test puts a database path into default settings and resolves it against a
 * configuration file's path; the second runs the whole load, on a broken file and then on a
 * missing one, in a temporary directory. The last test compares whole request targets, so the
 * parts that must stay as they were are checked along with the masked ones.
 */
#include "interfaces/http/router/trace.hpp"
#include "server/start_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace velkora::server {
namespace {

namespace fs = std::filesystem;

TEST(StartConfig, RelativeSqlitePathsFollowTheConfigurationFile) {
    struct Case {
        std::string path;
        fs::path config_file;
        std::string expected;
    };
    // The last case names a configuration file without a directory, so its database path is
    // expected under the working directory.
    const auto cwd = fs::current_path();
    const std::vector<Case> cases{
        {"./ocpp.db", "/etc/velkora-csms/config.toml", "/etc/velkora-csms/ocpp.db"},
        {"data/../ocpp.db", "/etc/velkora-csms/config.toml", "/etc/velkora-csms/ocpp.db"},
        {"/var/lib/ocpp.db", "/etc/velkora-csms/config.toml", "/var/lib/ocpp.db"},
        {":memory:", "/etc/velkora-csms/config.toml", ":memory:"},
        {"", "/etc/velkora-csms/config.toml", ""},
        {"ocpp.db", "config.toml", (cwd / "ocpp.db").lexically_normal().string()},
    };
    for (const auto& c : cases) {
        auto config = config::AppConfig::defaults();
        config.database.sqlite.path = c.path;
        // Rewrites the path in place. An absolute path, ":memory:" and an empty path come out
        // unchanged, while "data/../ocpp.db" also loses its dot segments.
        resolve_sqlite_path(config, c.config_file);
        EXPECT_EQ(config.database.sqlite.path, c.expected) << c.path << " with " << c.config_file;
    }
}

TEST(StartConfig, AFileThatDoesNotLoadIsNoStartAndStaysAsItIs) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    auto dir = fs::temp_directory_path() / ("velkora-start-config-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto file = dir / "config.toml";
    {
        std::ofstream out(file);
        // The table header lacks its closing bracket, so the parse has to fail.
        out << "[server\napi_port = 1\n";
    }
    auto config = load_start_config(file);
    ASSERT_FALSE(config.has_value());
    EXPECT_TRUE(config.error().starts_with("Invalid TOML in " + file.string())) << config.error();
    // Read back byte for byte: a failed load must not replace the user's file with the defaults.
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[server\napi_port = 1\n");

    // A missing file is written with the defaults, and its relative database path follows it.
    const auto fresh = dir / "fresh" / "config.toml";
    // The test does not create "fresh", so the load has to make the directory as well as the file.
    auto written = load_start_config(fresh);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(written->server.api_port, 8080);
    EXPECT_EQ(written->database.sqlite.path, (dir / "fresh" / "ocpp.db").string());
    EXPECT_TRUE(fs::exists(fresh));
    fs::remove_all(dir);
}

// Masked by the name the query reader reads (percent-decoded, "+" as a space), in any case.
TEST(StartConfig, CredentialQueryValuesAreMaskedInLoggedTargets) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/api/v1/notifications/ws", "/api/v1/notifications/ws"},
        {"/ws?token=abc", "/ws?token=***"},
        {"/ws?charge_point_id=CP1&token=abc&event_types=x", "/ws?charge_point_id=CP1&token=***&event_types=x"},
        {"/ws?tokens=1&a=", "/ws?tokens=1&a="},
        {"/ws?", "/ws?"},
        {"/ws?%74oken=abc", "/ws?%74oken=***"},
        {"/ws?%54%4F%4B%45%4E=abc", "/ws?%54%4F%4B%45%4E=***"},
        {"/ws?ToKeN=a.b.c==", "/ws?ToKeN=***"},
        {"/x?api_key=vkocpp_1&Api%5FKey=vkocpp_2&APIKEY=3&x-api-key=4", "/x?api_key=***&Api%5FKey=***&APIKEY=***&x-api-key=***"},
        {"/x?access_token=1&refresh_token=2&key=3&password=4&new_password=5&secret=6&client_secret=7",
         "/x?access_token=***&refresh_token=***&key=***&password=***&new_password=***&secret=***&client_secret=***"},
        {"/x?page=2&limit=10&sort_by=role", "/x?page=2&limit=10&sort_by=role"},
        {"/x?token", "/x?token"},
    };
    // Names are matched whole, so "tokens" keeps its value, and a masked name stays as it was
    // written, as in "%74oken=***". A value runs to the next "&", so "a.b.c==" is masked with its
    // own "=" signs.
    for (const auto& [target, logged] : cases) EXPECT_EQ(http::loggable_target(target), logged) << target;
}

}  // namespace
}  // namespace velkora::server
