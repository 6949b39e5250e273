#pragma once
// Internal to the OCPP WebSocket server: the state a server shares with its connection tasks.
#include "interfaces/ws/ocpp_server.hpp"
#include "config/app_config.hpp"
#include "domain/charge_point/ocpp_version.hpp"
#include "shared/shutdown/shutdown.hpp"
#include "interfaces/ws/rate_limiter.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace velkora::ws {

struct ConnectionContext;

struct ServerCore {
    ServerCore(config::Config l, OcppServer::Services s, std::uint32_t limit, config::WsAuthConfig auth,
               OcppServer::Settings st);

    config::Config listener;
    OcppServer::Services services;
    std::optional<shared::ShutdownSignal> shutdown;
    config::WsAuthConfig ws_auth;
    OcppServer::Settings settings;
    WsRateLimiter rate_limiter;

    std::optional<boost::asio::ip::tcp::acceptor> acceptor;

    // Connection tasks that have not ended yet, so that a stop reaches each of them.
    std::mutex tasks_mutex;
    bool stopping = false;
    std::uint64_t next_task_serial = 0;
    std::unordered_map<std::uint64_t, std::weak_ptr<ConnectionContext>> tasks;
    std::atomic<std::size_t> task_count{0};

    // Rings when request_stop() is called; created with the acceptor.
    struct StopBell;
    std::shared_ptr<StopBell> stop_bell;

    shared::BlockingPool& blocking();

    std::uint64_t track(const std::shared_ptr<ConnectionContext>& ctx);
    void untrack(std::uint64_t serial);
    // True when a stop was requested; the caller then stops at once.
    bool is_stopping();
    void stop_all_tasks();
};

// The lifecycle of one accepted connection; fails only when the upgrade fails or no adapter
// exists for the negotiated version.
boost::asio::awaitable<std::expected<void, std::string>> handle_connection(std::shared_ptr<ServerCore> core,
                                                                           boost::asio::ip::tcp::socket socket,
                                                                           boost::asio::ip::tcp::endpoint peer);

// Asks a connection task to end as at server shutdown (any thread).
void request_shutdown(const std::shared_ptr<ConnectionContext>& ctx);

// Live events of a connection's life.
void publish_connected(ServerCore& core, const std::string& charge_point_id, domain::OcppVersion version,
                       const std::string& remote_addr);
void publish_disconnected(ServerCore& core, const std::string& charge_point_id, std::optional<std::string> reason);

// "1.2.3.4:5678", "[::1]:5678".
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& ep);

}  // namespace velkora::ws
