/*
 * Binds a TCP port and hands accepted sockets to the owner's callback from a loop on one strand.
 * bind fills the shared Impl under its mutex, and run then spawns the loop on the strand. stop
 * sets an atomic flag and posts the close to that same strand, so the close never overlaps a step
 * of the loop. The loop and the posted close each hold the Impl by shared_ptr, so neither depends
 * on the Listener object still being there.
 */
#include "shared/async/listener.hpp"

#include "shared/async/task_group.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace velkora::shared {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
}  // namespace

struct Listener::Impl {
    std::atomic<bool> stopping{false};
    std::mutex mutex;  // guards the members set by bind
    asio::any_io_executor executor;                          // where accepted sockets get their strands
    std::optional<asio::strand<asio::any_io_executor>> strand;  // the loop's
    std::optional<tcp::acceptor> acceptor;                   // on the strand once bound
    std::optional<asio::steady_timer> pause;                 // on the strand: the back-off after a failure
    Options options;
    std::uint16_t port = 0;

    // Copies the strand out so that callers can post or spawn without holding the lock; empty
    // until bind has succeeded.
    std::optional<asio::strand<asio::any_io_executor>> loop_strand() {
        std::lock_guard lock(mutex);
        return strand;
    }

    // Where the next accepted socket lives: it must run one handler at a time.
    asio::any_io_executor socket_home() const {
        if (options.socket_executor) return options.socket_executor();
        return asio::make_strand(executor);
    }

    // On the strand.
    void close() {
        // The loop can be suspended in an accept or in the back-off, so both are ended here.
        // Closing twice is harmless because the error is dropped.
        boost::system::error_code ignored;
        if (acceptor) acceptor->close(ignored);
        if (pause) pause->cancel();
    }
};

namespace {

asio::awaitable<void> accept_loop(std::shared_ptr<Listener::Impl> impl, Listener::OnAccept on_accept) {
    // These references stay valid: the coroutine owns impl, and bind never replaces an acceptor
    // once it is set.
    auto& acceptor = *impl->acceptor;
    const auto& options = impl->options;
    auto pause = options.first_pause;
    while (!impl->stopping.load()) {
        auto [ec, socket] = co_await acceptor.async_accept(impl->socket_home(), kTuple);
        // Aborted: stop() closed the socket.
        if (impl->stopping.load() || ec == asio::error::operation_aborted) break;
        if (ec) {
            if (options.on_accept_error) options.on_accept_error(ec);
            // Resource exhaustion makes accept fail again at once; pausing keeps the loop from spinning.
            impl->pause->expires_after(pause);
            auto [waited] = co_await impl->pause->async_wait(kTuple);
            // The timer only fails when close() cancelled it, which means stop.
            if (waited) break;
            // With the default options failures pause 10, 20, 40 ms and so on to 640, then stay at
            // 1000 because 1280 is capped.
            pause = std::min(pause * 2, options.longest_pause);
            continue;
        }
        // One good accept ends the series of failures, so the next one starts from the short pause
        // again.
        pause = options.first_pause;
        boost::system::error_code peer_ec;
        const auto peer = socket.remote_endpoint(peer_ec);
        if (peer_ec) continue;  // the peer is already gone
        on_accept(std::move(socket), peer);
    }
    // When stop came before bind there was no strand to post a close to, so this is what releases
    // the port.
    impl->close();
}

void stop_listening(const std::shared_ptr<Listener::Impl>& impl) {
    // The exchange lets one caller through, so the close is posted at most once.
    if (impl->stopping.exchange(true)) return;
    if (auto strand = impl->loop_strand()) asio::post(*strand, [impl] { impl->close(); });
}

}  // namespace

std::error_code no_address_error() {
    struct Category : std::error_category {
        const char* name() const noexcept override { return "listener"; }
        std::string message(int) const override { return "could not resolve to any address"; }
    };
    // Error codes compare categories by address, so there must be a single lasting instance.
    static const Category category;
    return {1, category};
}

Listener::Listener() : impl_(std::make_shared<Impl>()) {}
Listener::~Listener() = default;
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;

std::expected<std::uint16_t, std::error_code> Listener::bind(const asio::any_io_executor& executor,
                                                             std::string_view host, std::uint16_t port,
                                                             Options options) {
    std::lock_guard lock(impl_->mutex);
    // A second call ignores its arguments, so a running loop keeps its acceptor and options.
    if (impl_->acceptor) return impl_->port;
    boost::system::error_code ec;
    tcp::resolver resolver(executor);
    auto endpoints = resolver.resolve(std::string(host), std::to_string(port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return std::unexpected(std::error_code(ec));
    if (endpoints.empty()) return std::unexpected(no_address_error());
    auto strand = asio::make_strand(executor);
    for (const auto& entry : endpoints) {
        tcp::acceptor acceptor(strand);
        const auto endpoint = entry.endpoint();
        acceptor.open(endpoint.protocol(), ec);
        if (ec) continue;
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (ec) continue;
        acceptor.bind(endpoint, ec);
        if (ec) continue;
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) continue;
        // Read back from the socket because port 0 lets the system choose one.
        impl_->port = acceptor.local_endpoint(ec).port();
        impl_->executor = executor;
        impl_->strand = strand;
        impl_->acceptor.emplace(std::move(acceptor));
        impl_->pause.emplace(strand);
        impl_->options = std::move(options);
        return impl_->port;
    }
    return std::unexpected(std::error_code(ec));
}

bool Listener::bound() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->acceptor.has_value();
}

std::uint16_t Listener::port() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->port;
}

asio::any_io_executor Listener::executor() const {
    auto strand = impl_->loop_strand();
    return strand ? asio::any_io_executor(*strand) : asio::any_io_executor();
}

asio::awaitable<void> Listener::run(OnAccept on_accept) {
    // Taken before the first suspension, so the Listener may be moved or destroyed while the loop
    // runs.
    auto impl = impl_;
    auto strand = impl->loop_strand();
    if (!strand) co_return;
    // The caller's cancellation stops the loop as stop() does. (Named: g++ 12 destroys the
    // captures of a lambda temporary inside a co_await expression twice.)
    std::function<void()> on_cancel = [impl] { stop_listening(impl); };
    co_await stoppable(*strand, accept_loop(impl, std::move(on_accept)), std::move(on_cancel));
}

void Listener::stop() { stop_listening(impl_); }

}  // namespace velkora::shared
