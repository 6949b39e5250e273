#pragma once
// HTTP/2 over cleartext with prior knowledge on an accepted connection: many concurrent streams,
// each one a Request for the same Handler that serves HTTP/1.1, on the connection's strand.
#include "interfaces/http/common/http_message.hpp"
#include "interfaces/http/server/http_server.hpp"

#include <boost/beast/core/tcp_stream.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velkora::http {

// What a client that knows the server speaks HTTP/2 sends before anything else.
inline constexpr std::string_view kH2ClientPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

enum class PrefaceMatch { no, partial, full };

// Whether the first bytes of a connection are the HTTP/2 client preface (`partial`: so far).
PrefaceMatch match_h2_preface(std::string_view received) noexcept;

// HTTP/2 handlers running for each address, over all its connections; any thread.
class HandlersPerAddress {
public:
    explicit HandlersPerAddress(std::uint32_t limit) : limit_(limit) {}
    // False, and nothing counted, when the address runs `limit` handlers already.
    bool try_enter(const std::string& address);
    void leave(const std::string& address);

private:
    std::uint32_t limit_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::uint32_t> running_;
};

class H2Session {
public:
    // `stream`, `handler` and `options` must outlive run(); `per_address` (shared by the
    // server's connections) bounds the handlers of one address.
    H2Session(boost::beast::tcp_stream& stream, const Handler& handler, const ServerOptions& options,
              std::optional<PeerAddress> peer, std::shared_ptr<HandlersPerAddress> per_address = nullptr);
    ~H2Session();
    H2Session(const H2Session&) = delete;
    H2Session& operator=(const H2Session&) = delete;

    // Serves the connection until both sides are done with it and every handler has returned.
    // `received` holds the bytes read so far, the client preface first; a connection that opens
    // no stream by `first_request_by` is let go. Closes the socket.
    boost::asio::awaitable<void> run(std::string received, std::chrono::steady_clock::time_point first_request_by);

    // On the connection's strand: GOAWAY, no new streams, open ones finish, then close.
    void stop();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace velkora::http
