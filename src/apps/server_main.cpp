// Headless runner: the server half alone, until SIGINT or SIGTERM.
//   velkora-csms-server [--config PATH]
#include "config/app_config.hpp"
#include "server/server_handle.hpp"
#include "server/start_config.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>

namespace {

namespace asio = boost::asio;
using velkora::server::ServerHandle;

constexpr std::string_view kUsage = "usage: velkora-csms-server [--config PATH]\n";

// Test hook: VELKORA_COMMAND_TIMEOUT_MS shortens the wait for a station's answer (whole
// milliseconds, above 0); anything else keeps the default.
velkora::server::ServerTimings timings_from_env() {
    velkora::server::ServerTimings timings;
    if (const char* text = std::getenv("VELKORA_COMMAND_TIMEOUT_MS")) {
        long long ms = 0;
        const char* end = text + std::strlen(text);
        auto [ptr, ec] = std::from_chars(text, end, ms);
        if (ec == std::errc() && ptr == end && ms > 0) timings.command_timeout = std::chrono::milliseconds(ms);
    }
    return timings;
}

}  // namespace

int main(int argc, char** argv) {
    velkora::log::init_from_env();
    const auto path = velkora::config::config_path_from_args(argc, argv);
    if (!path) {
        std::fputs(kUsage.data(), stderr);
        return 2;
    }
    const velkora::log::Logger log("server");
    auto loaded = velkora::server::load_start_config(*path);
    if (!loaded) {
        // Never the built-in defaults in place of a file that was there: they open every interface
        // with a public signing phrase. Each problem on a line of its own, after the log line.
        velkora::log::flush();
        std::fprintf(stderr, "Configuration %s could not be loaded; the server does not start:\n%s\n",
                     path->c_str(), loaded.error().c_str());
        return 1;
    }
    auto config = std::move(*loaded);
    velkora::server::apply_log_settings(config.logging);

    velkora::shared::Runtime runtime;
    // Installed before the start, so a signal during it still stops the server afterwards.
    asio::signal_set signals(runtime.context(), SIGINT, SIGTERM);
    std::promise<int> stop_requested;
    signals.async_wait([&](const boost::system::error_code& ec, int number) {
        if (!ec) stop_requested.set_value(number);
    });

    auto started =
        asio::co_spawn(runtime.executor(), ServerHandle::start(std::move(config), runtime, timings_from_env()), asio::use_future).get();
    if (!started) {
        log.error("Server start failed: {}", started.error());
        return 1;
    }
    log.info("Headless server running with configuration {}", path->string());

    const int number = stop_requested.get_future().get();
    log.info("Received {}, stopping", number == SIGINT ? "SIGINT" : "SIGTERM");
    asio::co_spawn(runtime.executor(), std::move(*started).shutdown(), asio::use_future).get();
    runtime.stop();
    return 0;
}
