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
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/ranges.h>

#include <algorithm>

namespace velkora::ws {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {
const log::Logger kLog("ws");
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
}  // namespace

struct ServerCore::StopBell {
    explicit StopBell(const asio::any_io_executor& ex) : channel(ex, 1) {}
    asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

ServerCore::ServerCore(config::Config l, OcppServer::Services s, std::uint32_t limit, config::WsAuthConfig auth,
                       OcppServer::Settings st)
    : listener(std::move(l)),
      services(std::move(s)),
      ws_auth(std::move(auth)),
      settings(st),
      rate_limiter(limit, st.rate_window) {
    if (!services.adapters) services.adapters = std::make_shared<ProtocolAdapters>();
    if (!services.registry) services.registry = app::SessionRegistry::shared();
    if (!services.blocking) services.blocking = std::make_shared<shared::BlockingPool>(2);
}

shared::BlockingPool& ServerCore::blocking() { return *services.blocking; }

std::uint64_t ServerCore::track(const std::shared_ptr<ConnectionContext>& ctx) {
    std::lock_guard lock(tasks_mutex);
    const auto serial = next_task_serial++;
    tasks.emplace(serial, ctx);
    task_count.store(tasks.size(), std::memory_order_relaxed);
    return serial;
}

void ServerCore::untrack(std::uint64_t serial) {
    std::lock_guard lock(tasks_mutex);
    tasks.erase(serial);
    task_count.store(tasks.size(), std::memory_order_relaxed);
}

bool ServerCore::is_stopping() {
    std::lock_guard lock(tasks_mutex);
    return stopping;
}

OcppServer::OcppServer(config::Config listener, Services services, std::uint32_t ws_connections_per_minute,
                       config::WsAuthConfig ws_auth, Settings settings)
    : core_(std::make_shared<ServerCore>(std::move(listener), std::move(services), ws_connections_per_minute,
                                         std::move(ws_auth), settings)) {}

OcppServer::OcppServer(config::Config listener, Services services, std::uint32_t ws_connections_per_minute,
                       config::WsAuthConfig ws_auth)
    : OcppServer(std::move(listener), std::move(services), ws_connections_per_minute, std::move(ws_auth),
                 Settings{}) {}

OcppServer&& OcppServer::with_shutdown(shared::ShutdownSignal shutdown) && {
    core_->shutdown = std::move(shutdown);
    return std::move(*this);
}

OcppServer::~OcppServer() = default;
OcppServer::OcppServer(OcppServer&&) noexcept = default;
OcppServer& OcppServer::operator=(OcppServer&&) noexcept = default;

std::expected<std::uint16_t, std::error_code> OcppServer::bind(asio::io_context& io) {
    auto& core = *core_;
    if (core.acceptor) return core.acceptor->local_endpoint().port();
    boost::system::error_code ec;
    tcp::resolver resolver(io);
    auto endpoints = resolver.resolve(core.listener.host, std::to_string(core.listener.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return std::unexpected(std::error_code(ec));
    if (endpoints.empty()) return std::unexpected(std::make_error_code(std::errc::address_not_available));
    for (const auto& entry : endpoints) {
        tcp::acceptor acceptor(io);
        const auto ep = entry.endpoint();
        acceptor.open(ep.protocol(), ec);
        if (ec) continue;
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        acceptor.bind(ep, ec);
        if (ec) continue;
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) continue;
        core.acceptor.emplace(std::move(acceptor));
        core.stop_bell = std::make_shared<ServerCore::StopBell>(io.get_executor());
        {
            std::lock_guard lock(core.tasks_mutex);
            if (core.stopping) core.stop_bell->channel.try_send(boost::system::error_code{});
        }
        return core.acceptor->local_endpoint().port();
    }
    return std::unexpected(std::error_code(ec));
}

void OcppServer::request_stop() {
    auto& core = *core_;
    std::shared_ptr<ServerCore::StopBell> bell;
    {
        std::lock_guard lock(core.tasks_mutex);
        if (core.stopping) return;
        core.stopping = true;
        bell = core.stop_bell;
    }
    if (bell) bell->channel.try_send(boost::system::error_code{});
}

namespace {

// Resource exhaustion makes accept fail again at once; a short pause keeps the loop from spinning.
bool exhausted(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec.value() == ENFILE;
}

void spawn_connection(const std::shared_ptr<ServerCore>& core, tcp::socket socket) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;  // the peer is already gone
    const auto ip = peer.address().to_string();
    if (!core->rate_limiter.check(ip)) {
        kLog.warn("🛡️ WS rate limit exceeded for IP {}, dropping connection", ip);
        socket.close(ec);
        return;
    }
    auto executor = socket.get_executor();
    asio::co_spawn(executor, handle_connection(core, std::move(socket), peer),
                   [peer_text = endpoint_text(peer)](std::exception_ptr error,
                                                    std::expected<void, std::string> result) {
                       if (error) {
                           try {
                               std::rethrow_exception(error);
                           } catch (const std::exception& e) {
                               kLog.error("Connection error from {}: {}", peer_text, e.what());
                           }
                       } else if (!result) {
                           kLog.error("Connection error from {}: {}", peer_text, result.error());
                       }
                   });
}

}  // namespace

void ServerCore::stop_all_tasks() {
    std::vector<std::shared_ptr<ConnectionContext>> live;
    {
        std::lock_guard lock(tasks_mutex);
        stopping = true;
        for (auto& [serial, weak] : tasks)
            if (auto ctx = weak.lock()) live.push_back(std::move(ctx));
    }
    for (auto& ctx : live) request_shutdown(ctx);
}

asio::awaitable<std::expected<void, std::error_code>> OcppServer::run() {
    auto core = core_;
    auto executor = co_await asio::this_coro::executor;
    if (!core->acceptor) {
        auto& io = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
        if (auto bound = bind(io); !bound) co_return std::unexpected(bound.error());
    }
    auto& acceptor = *core->acceptor;
    // With port 0 the system picks the port; the log names the one in use.
    config::Config bound = core->listener;
    bound.port = acceptor.local_endpoint().port();
    const auto address = bound.address();

    const auto negotiator = core->services.adapters->build_negotiator();
    std::vector<std::string_view> names;
    for (auto v : negotiator.versions()) names.push_back(domain::display_name(v));
    kLog.info("🔌 OCPP Central System started on ws://{}", address);
    kLog.info("   Supported protocols: {}", fmt::join(names, ", "));
    kLog.info("   Charge points should connect to: ws://{}/ocpp/{{charge_point_id}}", address);

    // The accept loop.
    auto& io = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
    asio::steady_timer pause(executor);
    for (;;) {
        // A fresh shutdown waiter per iteration: it completes at once once the signal has fired.
        auto stopped = [&]() -> asio::awaitable<void> {
            if (core->shutdown) {
                auto waiter = core->shutdown->notified();
                co_await (std::move(waiter).wait() || core->stop_bell->channel.async_receive(kTuple));
            } else {
                co_await core->stop_bell->channel.async_receive(kTuple);
            }
        };
        auto result = co_await (acceptor.async_accept(asio::make_strand(io), kTuple) || stopped());
        if (result.index() == 1) break;
        auto [ec, socket] = std::move(std::get<0>(result));
        if (ec) {
            kLog.error("Failed to accept connection: {}", ec.message());
            if (exhausted(ec)) {
                pause.expires_after(std::chrono::milliseconds(10));
                co_await pause.async_wait(kTuple);
            }
            continue;
        }
        spawn_connection(core, std::move(socket));
    }

    // Graceful shutdown.
    kLog.info("🛑 WebSocket server received shutdown signal");
    core->stop_all_tasks();
    const auto ids = core->services.registry->connected_ids();
    if (!ids.empty()) {
        kLog.info("📢 Notifying {} connected charge points about shutdown...", ids.size());
        for (const auto& id : ids) kLog.info("  → Closing connection to {}", id);
    }
    pause.expires_after(core->settings.shutdown_pause);
    co_await pause.async_wait(kTuple);
    for (const auto& id : ids) core->services.registry->force_unregister(id);
    kLog.info("✅ WebSocket server shutdown complete");

    // Nothing the server started may outlive it: give the connection tasks a bounded time to end.
    const auto deadline = std::chrono::steady_clock::now() + core->settings.drain_timeout;
    while (core->task_count.load(std::memory_order_relaxed) > 0 && std::chrono::steady_clock::now() < deadline) {
        pause.expires_after(std::chrono::milliseconds(5));
        co_await pause.async_wait(kTuple);
    }
    boost::system::error_code ignored;
    acceptor.close(ignored);
    co_return std::expected<void, std::error_code>{};
}

void publish_connected(ServerCore& core, const std::string& charge_point_id, domain::OcppVersion version,
                       const std::string& remote_addr) {
    if (!core.services.event_bus) return;
    core.services.event_bus->publish(app::ChargePointConnectedEvent{
        charge_point_id, std::string(domain::version_number(version)), shared::utc_now(), remote_addr});
}

void publish_disconnected(ServerCore& core, const std::string& charge_point_id, std::optional<std::string> reason) {
    if (!core.services.event_bus) return;
    core.services.event_bus->publish(
        app::ChargePointDisconnectedEvent{charge_point_id, shared::utc_now(), std::move(reason)});
}

}  // namespace velkora::ws
