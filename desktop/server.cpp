/*
 * Controls one embedded server: starting, stopping and restarting it, and reading and writing its
 * configuration file. The operations are coroutines that take turns on an async mutex, which they
 * keep across their waits. The plain readers never wait for it: they try the lock and otherwise
 * answer from a published snapshot. Each start loads the file again, so what is on disk decides
 * how the server runs, while the copy in memory serves the readers.
 */
#include "desktop/server.hpp"

#include "desktop/async_mutex.hpp"
#include "server/start_config.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"
#include "shared/text/utf8.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace velkora::desktop {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace asio::experimental::awaitable_operators;

namespace {

const log::Logger kLog("desktop");

// Makes a path printable as UTF-8, replacing each byte that starts no valid sequence with U+FFFD:
// "a\xFFb" keeps both letters around one replacement mark. The result is for display and may no
// longer name the same file.
std::string lossy_text(const fs::path& path) {
    const std::string raw = path.string();
    if (shared::text::is_valid_utf8(raw)) return raw;
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        if (const auto n = shared::text::utf8_sequence_length(raw, i)) {
            out.append(raw, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace

// Held through a shared pointer, so a running operation can keep it alive by itself. Where both
// locks are needed, `mutex` is taken first and `snapshot_mutex` only for a short copy, never
// across a wait.
struct EmbeddedServer::State {
    State(shared::Runtime& rt, fs::path path, config::AppConfig initial, ControllerSettings s)
        : runtime(rt), mutex(rt.executor()), config_path(std::move(path)), settings(std::move(s)) {
        // Copied before the move on the next line empties `initial`.
        config = initial;
        last_known = std::move(initial);
    }

    shared::Runtime& runtime;
    AsyncMutex mutex;
    const fs::path config_path;  // never changes
    const ControllerSettings settings;

    // Guarded by `mutex`.
    std::optional<server::ServerHandle> handle;
    config::AppConfig config;

    // What the readers fall back to while `mutex` is held; the last start's failure, read
    // without that lock.
    mutable std::mutex snapshot_mutex;
    config::AppConfig last_known;
    std::optional<std::string> start_error;

    // Reads `config`, so the caller must hold `mutex`.
    void publish() {
        std::lock_guard lock(snapshot_mutex);
        last_known = config;
    }
    config::AppConfig snapshot() const {
        std::lock_guard lock(snapshot_mutex);
        return last_known;
    }
    // Records the failure, or clears the previous one on success, and passes the outcome through
    // so that it can wrap a return.
    Outcome<void> start_outcome(Outcome<void> outcome) {
        std::lock_guard lock(snapshot_mutex);
        start_error = outcome ? std::nullopt : std::optional(outcome.error());
        return outcome;
    }
    std::optional<std::string> last_start_error() const {
        std::lock_guard lock(snapshot_mutex);
        return start_error;
    }
};

std::string ServerStatus::to_json() const {
    nlohmann::ordered_json j;
    j["running"] = running;
    j["api_port"] = api_port;
    j["ws_port"] = ws_port;
    j["config_path"] = config_path;
    j["start_error"] = start_error ? nlohmann::ordered_json(*start_error) : nlohmann::ordered_json(nullptr);
    // The replace handler matters because dump() throws on invalid UTF-8 by default, and an error
    // text may carry raw path bytes.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Anchors a relative SQLite path to the configuration file's directory, so it doesn't depend on
// the working directory: "data/x.db" beside "/etc/app/cfg" becomes "/etc/app/data/x.db". Returns
// true only when it changed the path; a configuration path without a directory part leaves it
// relative.
bool resolve_sqlite_path(config::AppConfig& config, const fs::path& config_path) {
    auto& path = config.database.sqlite.path;
    if (config.database.driver != config::DbType::sqlite) return false;
    if (path.starts_with('/')) return false;
    if (!config_path.has_parent_path()) return false;
    std::string dir = config_path.parent_path().string();
    if (!dir.ends_with('/')) dir += '/';
    path = lossy_text(fs::path(dir + path));
    return true;
}

EmbeddedServer EmbeddedServer::create(shared::Runtime& runtime, fs::path config_path, ControllerSettings settings) {
    if (config_path.empty()) config_path = config::default_config_path();
    auto loaded = config::AppConfig::load(config_path);
    // A file that fails to load doesn't prevent creation; the defaults only fill the readers' view
    // until a start reads the file again.
    auto initial = loaded ? std::move(*loaded) : config::AppConfig::defaults();
    server::apply_log_settings(initial.logging);
    return EmbeddedServer(
        std::make_shared<State>(runtime, std::move(config_path), std::move(initial), std::move(settings)));
}

fs::path EmbeddedServer::config_path() const { return state_->config_path; }

config::AppConfig EmbeddedServer::config() const {
    // The guard lives until the copy is made; if an operation holds the lock, the snapshot answers
    // instead.
    if (auto guard = state_->mutex.try_lock()) return state_->config;
    return state_->snapshot();
}

bool EmbeddedServer::running() const {
    if (auto guard = state_->mutex.try_lock()) return state_->handle.has_value();
    // While an operation holds the lock the answer is false, even if the server is up.
    return false;
}

std::uint16_t EmbeddedServer::api_port() const { return config().server.api_port; }

ServerStatus EmbeddedServer::status() const {
    // Each field is read on its own, like the readers above: an answer given while an operation
    // begins or ends may mix the two states.
    ServerStatus status;
    status.running = running();
    const auto cfg = config();
    status.api_port = cfg.server.api_port;
    status.ws_port = cfg.server.ws_port;
    status.config_path = lossy_text(config_path());
    status.start_error = state_->last_start_error();
    return status;
}

asio::awaitable<Outcome<void>> EmbeddedServer::start() {
    // This copy in the coroutine frame keeps the state alive across the waits. It is declared
    // before the guard, so the lock is released before the state can go.
    auto state = state_;
    auto guard = co_await state->mutex.lock();
    // Returns without start_outcome, so the recorded start error stays as it was.
    if (state->handle) co_return std::unexpected(std::string(kAlreadyRunning));
    kLog.info("[desktop] Starting embedded OCPP server...");

    // No fallback to what is in memory: that may be the built-in defaults, more open than the file.
    auto reread = config::AppConfig::load(state->config_path);
    if (!reread) {
        co_return state->start_outcome(std::unexpected(fmt::format(
            "Не удалось запустить сервер: не загружен файл конфигурации {}\n{}", lossy_text(state->config_path),
            reread.error())));
    }
    state->config = std::move(*reread);
    server::apply_log_settings(state->config.logging);
    if (resolve_sqlite_path(state->config, state->config_path))
        kLog.info("[desktop] SQLite path resolved to {}", state->config.database.sqlite.path);
    // Published before the waits below, so readers see the new ports while the server is still
    // starting, and also if the start then fails.
    state->publish();

    if (state->settings.before_server_start) co_await state->settings.before_server_start();
    auto started = co_await server::ServerHandle::start(state->config, state->runtime, state->settings.timings);
    if (!started) co_return state->start_outcome(std::unexpected("Не удалось запустить сервер: " + started.error()));

    kLog.info("[desktop] Server started (API :{}, WS :{})", state->config.server.api_port,
              state->config.server.ws_port);
    // Set only on success; after a failed start it stays empty and another start can be tried.
    state->handle.emplace(std::move(*started));
    co_return state->start_outcome({});
}

asio::awaitable<void> EmbeddedServer::stop() {
    auto state = state_;
    auto guard = co_await state->mutex.lock();
    if (!state->handle) co_return;
    auto handle = std::move(*state->handle);
    // Moving from the handle leaves the optional engaged, so it has to be reset. From here the
    // server counts as stopped, however its shutdown ends.
    state->handle.reset();
    kLog.info("[desktop] Stopping embedded OCPP server...");

    // The server's stop runs as a task of its own, so a stop that hangs cannot keep the
    // controller locked: after the timeout the stop lets go and the server ends in the background.
    auto executor = co_await asio::this_coro::executor;
    // Shared with the completion handler, which may run after this coroutine has given up. The
    // one-message buffer lets the handler send without a receiver waiting.
    auto done = std::make_shared<asio::experimental::concurrent_channel<void(boost::system::error_code)>>(executor, 1);
    asio::co_spawn(state->runtime.executor(), std::move(handle).shutdown(),
                   [done](std::exception_ptr error) {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                kLog.error("[desktop] Server stop failed: {}", e.what());
            } catch (...) {
                kLog.error("[desktop] Server stop failed");
            }
        }
        // Sent after a failure too; otherwise a shutdown that throws would hold the wait until the
        // timeout.
        done->try_send(boost::system::error_code{});
    });
    asio::steady_timer timer(executor, state->settings.stop_timeout);
    // The first to finish cancels the other: index 0 is the shutdown, index 1 the timer.
    auto finished = co_await (done->async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
    if (finished.index() == 0) {
        kLog.info("[desktop] Server stopped");
    } else {
        kLog.warn("[desktop] Server still stopping after {} ms; it goes on ending in the background",
                  state->settings.stop_timeout.count());
    }
}

// Stop and start each take the lock for themselves, so it is free during the pause; if another
// start gets in then, this one reports that the server is already running. The members are used
// after the waits, so the controller must outlive the call.
asio::awaitable<Outcome<void>> EmbeddedServer::restart() {
    co_await stop();
    asio::steady_timer pause(co_await asio::this_coro::executor, state_->settings.restart_pause);
    co_await pause.async_wait(asio::use_awaitable);
    co_return co_await start();
}

asio::awaitable<Outcome<void>> EmbeddedServer::save_config(config::AppConfig config) {
    auto state = state_;
    auto guard = co_await state->mutex.lock();
    // The file is written first, so a failed save leaves the configuration in memory unchanged.
    if (auto saved = config.save(state->config_path); !saved) co_return std::unexpected(saved.error());
    kLog.info("[desktop] Config saved to {}", state->config_path.string());
    server::apply_log_settings(config.logging);
    state->config = std::move(config);
    state->publish();
    co_return Outcome<void>{};
}

// Reads the raw bytes without taking the lock. A file that can't be opened gives nothing, whereas
// an empty one gives an empty string.
std::optional<std::string> EmbeddedServer::file_contents() const {
    std::ifstream file(state_->config_path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

asio::awaitable<Outcome<void>> EmbeddedServer::restore_file(std::optional<std::string> contents) {
    auto state = state_;
    auto guard = co_await state->mutex.lock();
    std::error_code ec;
    if (!contents) {
        // Removing a file that doesn't exist sets no error, so restoring "no file" twice succeeds.
        fs::remove(state->config_path, ec);
        if (ec) co_return std::unexpected(fmt::format("{}: {}", state->config_path.string(), ec.message()));
        co_return Outcome<void>{};
    }
    // Only the file changes here; the configuration in memory keeps its values until a later start
    // or save.
    if (auto written = config::replace_file(state->config_path, *contents); !written) co_return written;
    kLog.info("[desktop] Previous config restored to {}", state->config_path.string());
    co_return Outcome<void>{};
}

}  // namespace velkora::desktop
