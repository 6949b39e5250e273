#pragma once
// HTTP/1.1 and HTTP/2 (cleartext, prior knowledge) server: accept loop, keep-alive connections, body limit, graceful stop.
#include "config/app_config.hpp"
#include "interfaces/http/common/http_message.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace velkora::http {

// The per-address bounds and the first-request timeout come from [network_limits]: the
// configuration record's initialisers are their only defaults.
struct ServerOptions {
    std::size_t body_limit = kBodyLimit;
    // A keep-alive connection with no request for this long is closed.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
    // How long a request head may take to arrive once it has begun, and a body to be read.
    std::chrono::milliseconds read_timeout{std::chrono::seconds(30)};
    // A new connection's first request head must be in within this.
    std::chrono::milliseconds header_timeout;
    // Open connections from one address; more are closed at once, so idle sockets from one peer
    // cannot use up the process's descriptors (the OCPP port shares them).
    std::uint32_t connections_per_ip;
    // Streams one HTTP/2 connection may have open at once.
    std::uint32_t h2_max_concurrent_streams = 100;
    // Unsent answer bytes one HTTP/2 connection may hold for a peer that does not read; past it
    // new streams are refused. Shared bodies (embedded files) are sent from their one copy and
    // do not count.
    std::size_t h2_response_buffer_bytes;
    // HTTP/2 requests of one address whose handlers run at once, over all its connections; more
    // are refused before they run (HTTP/1.1 runs one per connection, see connections_per_ip).
    std::uint32_t h2_handlers_per_ip;

    // The fixed timings with the default bounds, or with a configured section's.
    ServerOptions() : ServerOptions(config::NetworkLimitsConfig{}) {}
    explicit ServerOptions(const config::NetworkLimitsConfig& limits)
        : header_timeout(std::chrono::seconds(limits.api_header_timeout_seconds)),
          connections_per_ip(limits.api_connections_per_ip),
          h2_response_buffer_bytes(static_cast<std::size_t>(limits.api_response_buffer_max_bytes)),
          h2_handlers_per_ip(limits.api_h2_handlers_per_ip) {}
};

class HttpServer {
public:
    // Resolves `host` and binds the first address that can be bound. The error is the socket
    // layer's text ("could not resolve to any address" when the name yields none).
    static std::expected<std::shared_ptr<HttpServer>, std::string> bind(boost::asio::any_io_executor executor,
                                                                        std::string_view host, std::uint16_t port,
                                                                        Handler handler, ServerOptions options = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;  // the bound port (useful with port 0)

    // Accepts and serves until stop(); then lets open connections finish the request in hand,
    // closes idle ones, tells upgraded ones through their stop notice, and returns when the last
    // connection has closed (no time limit).
    boost::asio::awaitable<void> run();

    // Thread-safe and idempotent; also effective before run() starts.
    void stop();

    struct Impl;

private:
    explicit HttpServer(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace velkora::http
