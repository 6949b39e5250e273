#pragma once
// The running server half of one start. `start` brings every part up in a fixed order from one
// configuration; the shutdown signal brings it down again, and `wait` returns only after every
// task this start spawned has ended and the database pool is closed: nothing outlives the handle.
//
//   shared::Runtime runtime;
//   auto handle = co_await ServerHandle::start(config, runtime);   // on a runtime thread
//   ...
//   co_await std::move(*handle).shutdown();
#include "config/app_config.hpp"
#include "infrastructure/crypto/jwt.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace velkora::shared {
class Runtime;
}
namespace velkora::infra::db {
class DbConnection;
}
namespace velkora::app {
class CommandSender;
class EventBus;
class SessionRegistry;
}  // namespace velkora::app

namespace velkora::server {

// Timings that are long in production; tests shorten them.
struct ServerTimings {
    std::chrono::milliseconds heartbeat_check_interval{std::chrono::seconds(60)};
    std::chrono::milliseconds reservation_expiry_interval{std::chrono::seconds(60)};
    std::chrono::milliseconds command_timeout{std::chrono::seconds(30)};
    // How long a remote start's charging limit waits for the transaction it is meant for.
    std::chrono::milliseconds pending_limit_lifetime{std::chrono::minutes(10)};
    std::chrono::milliseconds ping_interval{std::chrono::seconds(30)};
    std::chrono::milliseconds reconnect_debounce{std::chrono::seconds(2)};
    std::chrono::milliseconds ocpp_shutdown_pause{500};
    // Once the first server task has ended, how long the stop waits for the other tasks.
    std::chrono::milliseconds drain_timeout{std::chrono::seconds(10)};
};

class ServerHandle {
public:
    // Every task of the server half runs on `runtime`, which must outlive the handle's `wait`.
    // The error is the whole report: the database's text, or for a listener that cannot be bound
    // "Failed to bind {REST API|WebSocket} listener on {host}:{port}: {socket text}".
    static boost::asio::awaitable<std::expected<ServerHandle, std::string>> start(config::AppConfig config,
                                                                                   shared::Runtime& runtime,
                                                                                   ServerTimings timings = {});

    // Holds no server, like a moved-from handle (lets the handle travel through co_spawn).
    ServerHandle() noexcept;
    ServerHandle(ServerHandle&&) noexcept;
    ServerHandle& operator=(ServerHandle&&) noexcept;
    ~ServerHandle();

    // Fires this start's shutdown signal; later calls do nothing more. Any thread.
    void trigger_shutdown() const;
    // Consume the handle: "🛑 Shutting down ..." and the signal, then `wait`.
    boost::asio::awaitable<void> shutdown() &&;
    // Waits for the first server task to end (logging only its end), fires the signal should it
    // not have fired yet, waits a bounded time for every other task, then closes the pool.
    boost::asio::awaitable<void> wait() &&;

    // The bound ports (the configured ones unless they were 0).
    std::uint16_t api_port() const;
    std::uint16_t ws_port() const;

    const config::AppConfig& config() const;
    const infra::crypto::JwtConfig& jwt_config() const;
    const infra::db::DbConnection& db() const;
    const std::shared_ptr<app::EventBus>& event_bus() const;
    const std::shared_ptr<app::SessionRegistry>& registry() const;
    const std::shared_ptr<app::CommandSender>& command_sender() const;

    struct Impl;

private:
    explicit ServerHandle(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora::server
