#pragma once
// A listening TCP socket and its accept loop, shared by the OCPP port and the API port. Each
// accepted socket gets a strand of its own (or the executor the owner names) and goes to the
// owner, which spawns its connection (into a TaskGroup) or drops it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

namespace velkora::shared {

// The resolve gave no address at all ("could not resolve to any address").
std::error_code no_address_error();

struct ListenerOptions {
    // Told of every failed accept; the loop then pauses before the next one.
    std::function<void(const boost::system::error_code&)> on_accept_error;
    // The pause after a failed accept (e.g. out of descriptors) doubles while failures go on.
    std::chrono::milliseconds first_pause{10};
    std::chrono::milliseconds longest_pause{1000};
    // Where each accepted socket lives; it must run one handler at a time. Empty: a strand of
    // the listener's executor.
    std::function<boost::asio::any_io_executor()> socket_executor;
};

class Listener {
public:
    using Options = ListenerOptions;

    // Runs on the loop's strand with a socket whose peer was still there.
    using OnAccept = std::function<void(boost::asio::ip::tcp::socket, const boost::asio::ip::tcp::endpoint& peer)>;

    // No socket yet; stop() is effective already.
    Listener();
    ~Listener();
    Listener(Listener&&) noexcept;
    Listener& operator=(Listener&&) noexcept;

    // Resolves `host` (numeric port) and binds the first address that opens, binds and listens
    // (reuse_address, the system's largest backlog). The error is the last step's, or
    // no_address_error(). Binding again gives the bound port.
    std::expected<std::uint16_t, std::error_code> bind(const boost::asio::any_io_executor& executor,
                                                       std::string_view host, std::uint16_t port,
                                                       Options options = {});
    bool bound() const;
    std::uint16_t port() const;

    // The strand the loop and `on_accept` run on (only once bound).
    boost::asio::any_io_executor executor() const;

    // Accepts until stop() (or the caller's cancellation), then closes the socket. Returns at
    // once when not bound or stopped already.
    boost::asio::awaitable<void> run(OnAccept on_accept);

    // Closes the listening socket: new connections are refused from now on. Any thread;
    // idempotent; also before bind() and run().
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace velkora::shared
