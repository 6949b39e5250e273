#pragma once
// The desktop's owner of the embedded server half: the configuration file's path, the
// configuration in memory and, while the server runs, its handle, behind one async mutex that a
// start, stop or save holds from beginning to end. Copies share one state.
//
// The synchronous readers never wait for that mutex. While it is held they answer the last
// configuration the controller knew (published whenever it changes), never defaults posing as
// the saved file.
#include "config/app_config.hpp"
#include "server/server_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::shared {
class Runtime;
}

namespace velkora::desktop {

using config::Outcome;

// The error of a start while the server runs.
inline constexpr std::string_view kAlreadyRunning = "Сервер уже запущен";

struct ControllerSettings {
    server::ServerTimings timings;
    std::chrono::milliseconds restart_pause{500};
    // How long a stop waits for the server half before it lets go of the controller (the
    // server's own stop goes on in the background).
    std::chrono::milliseconds stop_timeout{std::chrono::seconds(30)};
    // Called with the lock held, right before the server half starts (tests hold a start here).
    std::function<boost::asio::awaitable<void>()> before_server_start;
};

// What `server_status` reports.
struct ServerStatus {
    bool running = false;
    std::uint16_t api_port = 0;
    std::uint16_t ws_port = 0;
    std::string config_path;
    // Why the last start failed; none once a start succeeded (and before the first).
    std::optional<std::string> start_error{};

    // {"running":..,"api_port":..,"ws_port":..,"config_path":"..","start_error":".."|null}
    std::string to_json() const;
    friend bool operator==(const ServerStatus&, const ServerStatus&) = default;
};

// The SQLite path rule of a desktop start: a relative SQLite path (driver sqlite) is joined to
// the configuration file's directory, without normalisation. Returns whether it changed.
bool resolve_sqlite_path(config::AppConfig& config, const std::filesystem::path& config_path);

class EmbeddedServer {
public:
    // Reads the configuration at `config_path` (the default path when empty); the built-in
    // defaults in memory when it cannot be loaded (the loader logs why; no start uses them).
    static EmbeddedServer create(shared::Runtime& runtime, std::filesystem::path config_path = {},
                                 ControllerSettings settings = {});

    std::filesystem::path config_path() const;
    // The configuration in memory; while the lock is held, the last one published.
    config::AppConfig config() const;
    // Whether a server handle is stored; false while the lock is held.
    bool running() const;
    // The API port to show the operator (the configuration's, or the last known one).
    std::uint16_t api_port() const;
    ServerStatus status() const;

    // Re-reads the file first: a file that does not load is no start, with its path and every
    // problem in the error (and in `status().start_error`, as is any other start failure).
    boost::asio::awaitable<Outcome<void>> start();
    // Never fails; waits at most `stop_timeout` for the server half.
    boost::asio::awaitable<void> stop();
    // Stop, a pause, start; the outcome is that of the start.
    boost::asio::awaitable<Outcome<void>> restart();
    // Validates and writes the file atomically; on success the configuration in memory.
    boost::asio::awaitable<Outcome<void>> save_config(config::AppConfig config);
    // The configuration file's bytes as they are now; none when there is no file.
    std::optional<std::string> file_contents() const;
    // Puts the file back as `contents` held it (none: removes it), under the lock; the next
    // start re-reads it.
    boost::asio::awaitable<Outcome<void>> restore_file(std::optional<std::string> contents);

    struct State;

private:
    explicit EmbeddedServer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace velkora::desktop
