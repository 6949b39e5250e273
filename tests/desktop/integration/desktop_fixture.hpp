#pragma once
// A controller over a real configuration file in a temp directory, with the real server half on
// free loopback ports and short timings.
#include "desktop/server.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"
#include "support/free_port.hpp"
#include "support/run_async.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velkora::desktop::test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Index of the first record whose message starts with `prefix`, searching from `from`; npos if none.
inline std::size_t find_line(const std::vector<log::Record>& records, std::string_view prefix, std::size_t from = 0) {
    for (std::size_t i = from; i < records.size(); ++i)
        if (records[i].message.starts_with(prefix)) return i;
    return std::string::npos;
}

// Asserts that the lines appear in this order (others may come between them).
inline void expect_in_order(const std::vector<log::Record>& records, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const auto& line : lines) {
        const auto found = find_line(records, line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line;
        at = found + 1;
    }
}

class DesktopFixture : public ::testing::Test {
protected:
    DesktopFixture() {
        std::string pattern = (fs::temp_directory_path() / "velkora-desktop-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        config_path_ = dir_ / "velkora-csms" / "config.toml";
    }
    ~DesktopFixture() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    config::AppConfig test_config() {
        auto config = config::AppConfig::defaults();
        config.server.api_host = "127.0.0.1";
        config.server.ws_host = "127.0.0.1";
        config.server.api_port = velkora::test::unused_loopback_port();
        config.server.ws_port = velkora::test::unused_loopback_port();
        config.database.pool.min_connections = 1;
        config.database.pool.max_connections = 4;
        return config;
    }

    // Writes the configuration file, then makes the controller read it.
    EmbeddedServer make_controller(const config::AppConfig& config, ControllerSettings settings = {}) {
        if (auto saved = config.save(config_path_); !saved) throw std::runtime_error(saved.error());
        settings.timings.ocpp_shutdown_pause = 20ms;
        settings.timings.drain_timeout = 5s;
        settings.restart_pause = 50ms;
        return EmbeddedServer::create(runtime_, config_path_, std::move(settings));
    }

    template <typename T>
    T await(boost::asio::awaitable<T> task, std::chrono::milliseconds timeout = 30s) {
        return velkora::test::run_async(runtime_.executor(), std::move(task), timeout);
    }

    shared::Runtime runtime_{2};
    fs::path dir_;
    fs::path config_path_;
};

}  // namespace velkora::desktop::test
