#pragma once
// Internal to the OCPP WebSocket server: the state a server shares with its connection tasks.
#include "interfaces/ws/ocpp_server.hpp"
#include "config/app_config.hpp"
#include "domain/charge_point/ocpp_version.hpp"
#include "shared/shutdown/shutdown.hpp"
#include "interfaces/ws/inbound_ledger.hpp"
#include "interfaces/ws/rate_limiter.hpp"
#include "shared/async/listener.hpp"
#include "shared/async/task_group.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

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
    // Bytes of messages being read (or handled) on every connection, bounded in total and per
    // address.
    InboundLedger inbound;

    shared::Listener socket;
    // Every connection task; the stop reaches each of them through its cancellation.
    shared::TaskGroup connections;

    shared::BlockingPool& blocking();
};

std::shared_ptr<ConnectionContext> make_connection(std::shared_ptr<ServerCore> core, boost::asio::ip::tcp::socket socket,
                                                   boost::asio::ip::tcp::endpoint peer);

// Counts a new connection in core->inbound; a refusal (a connection bound is reached) is the
// reason text, and the connection must then be dropped.
std::string open_inbound_account(const std::shared_ptr<ConnectionContext>& ctx);

// The lifecycle of one accepted connection; fails only when the upgrade fails or no adapter
// exists for the negotiated version.
boost::asio::awaitable<std::expected<void, std::string>> handle_connection(std::shared_ptr<ConnectionContext> ctx);

// Asks a connection task to end as at server shutdown; on the connection's executor.
void request_shutdown(const std::shared_ptr<ConnectionContext>& ctx);

// Live events of a connection's life.
void publish_connected(ServerCore& core, const std::string& charge_point_id, domain::OcppVersion version,
                       const std::string& remote_addr);
void publish_disconnected(ServerCore& core, const std::string& charge_point_id, std::optional<std::string> reason);

// "1.2.3.4:5678", "[::1]:5678".
std::string endpoint_text(const boost::asio::ip::tcp::endpoint& ep);

}  // namespace velkora::ws
