/*
 * Accepts station connections and takes them through to a bounded shutdown. run() binds if that
 * has not been done, then accepts until a stop or the shutdown signal. An accepted socket must
 * pass the rate limit of its address and then the connection bounds of the inbound ledger before
 * it gets a task of its own. These steps share one ServerCore, kept alive by shared_ptr. At the
 * end the tasks are told to stop, the sessions are unregistered after a pause, and the tasks get a
 * limited time to finish.
 */
#include "interfaces/ws/ocpp_server.hpp"

#include "application/charging/session/registry.hpp"
#include "application/events/event_bus.hpp"
#include "interfaces/ws/negotiator.hpp"
#include "interfaces/ws/server_core.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>

namespace velkora::ws {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {
const log::Logger kLog("ws");
// Errors come back as values, so an aborted shutdown pause does not throw and the unregistering
// after it still runs.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
}  // namespace

namespace {
// total * percent / 100, computed so that it cannot overflow.
std::size_t share_of(std::size_t total, unsigned percent) {
    // The cap matters for the overflow promise: with at most 100 percent the result cannot exceed
    // total.
    percent = std::min(percent, 100u);
    // Dividing first keeps the product small, and the second term restores what the division
    // dropped: 250 at 30 percent is 2 * 30 + 50 * 30 / 100 = 75.
    return total / 100 * percent + total % 100 * percent / 100;
}

// One address may hold its share of the total, and never less than one whole message (or one
// connection). Without a descriptor limit the connections are not bounded.
InboundLedger::Limits inbound_limits(const OcppServer::Settings& st) {
    InboundLedger::Limits limits{st.inbound_total_max_bytes,
                                 std::max(share_of(st.inbound_total_max_bytes, st.inbound_address_share_percent),
                                          st.inbound_max_bytes)};
    if (st.descriptor_limit > 0) {
        // At most half the limit is kept back, so a small limit still admits stations: with a
        // limit of 100 and a reserve of 80, 50 are reserved and 50 connections remain.
        const auto reserve = std::min(st.descriptor_reserve, st.descriptor_limit / 2);
        const auto connections = static_cast<std::size_t>(
            std::min<std::uint64_t>(st.descriptor_limit - reserve, std::numeric_limits<std::size_t>::max()));
        limits.connections_max = connections;
        // The share rounds down and could reach zero, as 1 percent of 50 does; the floor of one
        // still lets each address connect.
        limits.per_address_connections_max =
            std::max<std::size_t>(share_of(connections, st.connections_address_share_percent), 1);
    }
    return limits;
}
}  // namespace

// The rate limiter and the ledger are set up from the parameter st, not from the settings member,
// so they do not depend on the order in which the members are declared.
ServerCore::ServerCore(config::Config l, OcppServer::Services s, std::uint32_t limit, config::WsAuthConfig auth,
                       OcppServer::Settings st)
    : listener(std::move(l)),
      services(std::move(s)),
      ws_auth(std::move(auth)),
      settings(st),
      rate_limiter(limit, st.rate_window),
      inbound(inbound_limits(st)) {
    // These three get defaults so that later code can use them without a check. The event bus gets
    // none, which is why the publish functions at the end test for it.
    if (!services.adapters) services.adapters = std::make_shared<ProtocolAdapters>();
    if (!services.registry) services.registry = app::SessionRegistry::shared();
    if (!services.blocking) services.blocking = std::make_shared<shared::BlockingPool>(2);
}

shared::BlockingPool& ServerCore::blocking() { return *services.blocking; }

OcppServer::OcppServer(config::Config listener, Services services, std::uint32_t ws_connections_per_minute,
                       config::WsAuthConfig ws_auth, Settings settings)
    : core_(std::make_shared<ServerCore>(std::move(listener), std::move(services), ws_connections_per_minute,
                                         std::move(ws_auth), settings)) {}

OcppServer::OcppServer(config::Config listener, Services services, std::uint32_t ws_connections_per_minute,
                       config::WsAuthConfig ws_auth)
    : OcppServer(std::move(listener), std::move(services), ws_connections_per_minute, std::move(ws_auth),
                 Settings{}) {}

// Returns a reference to this same object, not a new server, so the result must be moved into one
// before the temporary it was called on ends.
OcppServer&& OcppServer::with_shutdown(shared::ShutdownSignal shutdown) && {
    core_->shutdown = std::move(shutdown);
    return std::move(*this);
}

OcppServer::~OcppServer() = default;
// The moved-from server is left without a core, which bind(), run() and request_stop() all
// dereference; it may only be destroyed or assigned to.
OcppServer::OcppServer(OcppServer&&) noexcept = default;
OcppServer& OcppServer::operator=(OcppServer&&) noexcept = default;

// May be called ahead of run(), which binds only when the socket is not bound yet.
std::expected<std::uint16_t, std::error_code> OcppServer::bind(asio::io_context& io) {
    auto& core = *core_;
    shared::Listener::Options options;
    options.on_accept_error = [](const boost::system::error_code& ec) {
        kLog.error("Failed to accept connection: {}", ec.message());
    };
    // Stations are spread over the runtime's station contexts, one thread each: a connection's
    // reader, writer and storage hand-backs then meet on one thread, with no strand between them.
    // Without station contexts (a one-thread runtime) each socket gets a strand of its own.
    if (auto* runtime = shared::runtime_of(io.get_executor())) {
        // Captures a plain pointer, so the runtime must outlive the listener's use of this
        // function.
        options.socket_executor = [runtime] {
            return asio::any_io_executor(runtime->next_station_context().get_executor());
        };
    }
    auto bound = core.socket.bind(io.get_executor(), core.listener.host, core.listener.port, std::move(options));
    // The listener's own error for finding no address is translated to a standard code; other
    // errors pass through as they are.
    if (!bound && bound.error() == shared::no_address_error())
        return std::unexpected(std::make_error_code(std::errc::address_not_available));
    return bound;
}

// Stops only the listener. That ends the accept loop, and run() then carries out the rest of the
// shutdown.
void OcppServer::request_stop() { core_->socket.stop(); }

namespace {

// Both parameters are taken by value because the coroutine outlives the call that created it.
// Errors that are returned end here; exceptions go to the completion handler in spawn_connection.
asio::awaitable<void> run_connection(std::shared_ptr<ConnectionContext> ctx, std::string peer_text) {
    auto result = co_await handle_connection(std::move(ctx));
    if (!result) kLog.error("Connection error from {}: {}", peer_text, result.error());
}

void spawn_connection(const std::shared_ptr<ServerCore>& core, tcp::socket socket, const tcp::endpoint& peer) {
    const auto ip = peer.address().to_string();
    // Checked before a context or ledger account exists, so a connection dropped here takes up no
    // place in the connection bounds.
    if (!core->rate_limiter.check(ip)) {
        kLog.warn("🛡️ WS rate limit exceeded for IP {}, dropping connection", ip);
        boost::system::error_code ignored;
        socket.close(ignored);
        return;
    }
    // Must be read before the next line moves the socket away.
    auto executor = socket.get_executor();  // the connection's own, one handler at a time
    auto ctx = make_connection(core, std::move(socket), peer);
    // Counted from here until the connection is gone: its descriptor is held all that time.
    if (auto refused = open_inbound_account(ctx); !refused.empty()) {
        kLog.warn("🛡️ WS connection from {} refused: {}", ip, refused);
        return;  // the socket closes with ctx
    }
    // The task and the stop callback each hold ctx, so it is still there when a stop arrives. The
    // peer is copied as text because the reference ends with this call.
    core->connections.spawn(executor,
                            shared::stoppable(run_connection(ctx, endpoint_text(peer)), [ctx] { request_shutdown(ctx); }),
                            [peer_text = endpoint_text(peer)](std::exception_ptr error) {
                                // A null pointer means the task ended without throwing.
                                if (!error) return;
                                try {
                                    std::rethrow_exception(error);
                                } catch (const std::exception& e) {
                                    kLog.error("Connection error from {}: {}", peer_text, e.what());
                                }
                            });
}

// Until request_stop() or the shutdown signal.
asio::awaitable<void> accept_until_stopped(std::shared_ptr<ServerCore> core) {
    shared::Listener::OnAccept on_accept = [core](tcp::socket socket, const tcp::endpoint& peer) {
        spawn_connection(core, std::move(socket), peer);
    };
    // Nothing is accepted yet: the awaitable starts only when awaited below. With a shutdown
    // signal, whichever side ends first cancels the other.
    auto accept = core->socket.run(std::move(on_accept));
    if (core->shutdown)
        co_await (std::move(accept) || core->shutdown->wait());
    else
        co_await std::move(accept);
}

}  // namespace

asio::awaitable<std::expected<void, std::error_code>> OcppServer::run() {
    // This copy keeps the core alive across suspensions; once the bind below is done, the server
    // object itself is not used again.
    auto core = core_;
    auto executor = co_await asio::this_coro::executor;
    if (!core->socket.bound()) {
        // The cast requires run() to be executing on an io_context, directly or through a strand
        // of one.
        auto& io = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
        if (auto bound = bind(io); !bound) co_return std::unexpected(bound.error());
    }
    // With port 0 the system picks the port; the log names the one in use.
    config::Config bound = core->listener;
    bound.port = core->socket.port();
    const auto address = bound.address();

    // Used here only to list the versions in the log, highest first.
    const auto negotiator = core->services.adapters->build_negotiator();
    std::vector<std::string_view> names;
    for (auto v : negotiator.versions()) names.push_back(domain::display_name(v));
    kLog.info("🔌 OCPP Central System started on ws://{}", address);
    kLog.info("   Supported protocols: {}", fmt::join(names, ", "));
    // The doubled braces are printed as single literal ones.
    kLog.info("   Charge points should connect to: ws://{}/ocpp/{{charge_point_id}}", address);
    if (core->settings.descriptor_limit > 0) {
        const auto& limits = core->inbound.limits();
        kLog.info("   Station connections: at most {}, {} from one address (descriptor limit {})", limits.connections_max,
                  limits.per_address_connections_max, core->settings.descriptor_limit);
    }

    // On a strand: the two sides of `a || b` must not complete in a race.
    co_await asio::co_spawn(asio::make_strand(executor), accept_until_stopped(core), asio::use_awaitable);
    // Needed when the shutdown signal ended the wait, since the listener has not been told to stop
    // in that case.
    core->socket.stop();  // new connections are refused from here on

    // Graceful shutdown.
    kLog.info("🛑 WebSocket server received shutdown signal");
    core->connections.stop();
    // The list is fixed before the pause and used again after it, so a session registered in
    // between is not in it.
    const auto ids = core->services.registry->connected_ids();
    if (!ids.empty()) {
        kLog.info("📢 Notifying {} connected charge points about shutdown...", ids.size());
        // Only logs; the connections were already told to stop above.
        for (const auto& id : ids) kLog.info("  → Closing connection to {}", id);
    }
    // Gives connections time to end by themselves before their sessions are removed by force.
    asio::steady_timer pause(executor, core->settings.shutdown_pause);
    co_await pause.async_wait(kTuple);
    for (const auto& id : ids) core->services.registry->force_unregister(id);
    kLog.info("✅ WebSocket server shutdown complete");

    // Nothing the server started may outlive it: give the connection tasks a bounded time to end.
    co_await core->connections.wait_idle(core->settings.drain_timeout);
    // Success is reported whatever came of the wait, whose result is not looked at.
    co_return std::expected<void, std::error_code>{};
}

void publish_connected(ServerCore& core, const std::string& charge_point_id, domain::OcppVersion version,
                       const std::string& remote_addr) {
    if (!core.services.event_bus) return;
    // The event is stamped with the time of this call and carries the version number, not the
    // display name used in the logs.
    core.services.event_bus->publish(app::ChargePointConnectedEvent{
        charge_point_id, std::string(domain::version_number(version)), shared::utc_now(), remote_addr});
}

void publish_disconnected(ServerCore& core, const std::string& charge_point_id, std::optional<std::string> reason) {
    if (!core.services.event_bus) return;
    core.services.event_bus->publish(
        app::ChargePointDisconnectedEvent{charge_point_id, shared::utc_now(), std::move(reason)});
}

}  // namespace velkora::ws
