#include "interfaces/http/server/http_server.hpp"

#include "interfaces/http/server/h2_session.hpp"
#include "interfaces/http/server/upgrade.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <atomic>
#include <map>
#include <set>

namespace velkora::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

const log::Logger kLog("http");

constexpr auto kLingerTime = std::chrono::seconds(2);

bool is_parse_error(const boost::system::error_code& ec) {
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
           ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

bool expects_continue(const bhttp::request_parser<bhttp::string_body>& parser) {
    auto it = parser.get().find(bhttp::field::expect);
    return it != parser.get().end() && iequals(it->value(), "100-continue");
}

}  // namespace

class Connection;

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    Impl(asio::any_io_executor ex, Handler h, ServerOptions opts)
        : executor(ex), strand(asio::make_strand(ex)), acceptor(strand), drained(strand),
          handler(std::move(h)), options(opts) {}

    asio::any_io_executor executor;
    asio::strand<asio::any_io_executor> strand;  // acceptor and the connection set
    tcp::acceptor acceptor;
    asio::steady_timer drained;
    Handler handler;
    ServerOptions options;
    std::atomic<bool> stopping{false};
    std::uint16_t bound_port = 0;
    std::set<std::shared_ptr<Connection>> connections;  // strand only
    std::map<asio::ip::address, std::uint32_t> per_ip;   // strand only: open connections per address

    asio::awaitable<void> accept_loop();
    void forget(const std::shared_ptr<Connection>& conn);  // any thread
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<HttpServer::Impl> server, asio::ip::address peer)
        : stream_(std::move(socket)), server_(std::move(server)), peer_(peer) {}

    const asio::ip::address& peer() const { return peer_; }

    asio::awaitable<void> run();
    asio::any_io_executor executor() { return stream_.get_executor(); }

    // From the server's strand: finish the request in hand, then close; close at once if idle.
    void request_stop() {
        closing_ = true;
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->h2_) {
                self->h2_->stop();
            } else if (self->idle_) {
                self->stream_.cancel();
            }
        });
    }

private:
    asio::awaitable<bool> serve_h2_if_preface(beast::flat_buffer& buffer);
    asio::awaitable<void> serve_one(beast::flat_buffer& buffer, bool& keep_going);
    asio::awaitable<void> write(bhttp::response<bhttp::string_body>& res);
    asio::awaitable<void> linger();

    beast::tcp_stream stream_;
    std::shared_ptr<HttpServer::Impl> server_;
    asio::ip::address peer_;
    bool first_request_ = true;
    std::chrono::steady_clock::time_point first_deadline_;  // for the first request head
    std::shared_ptr<H2Session> h2_;                         // on the connection's strand only
    bool idle_ = false;  // on the connection's strand only
    std::atomic<bool> closing_{false};
};

asio::awaitable<void> Connection::run() {
    beast::flat_buffer buffer;
    const auto& options = server_->options;
    first_deadline_ = std::chrono::steady_clock::now() + std::min(options.header_timeout, options.idle_timeout);
    if (co_await serve_h2_if_preface(buffer)) co_return;
    bool keep_going = true;
    while (keep_going && !closing_) co_await serve_one(buffer, keep_going);
    boost::system::error_code ec;
    if (stream_.socket().is_open()) {
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.close();
    }
}

asio::awaitable<void> Connection::write(bhttp::response<bhttp::string_body>& res) {
    boost::system::error_code ec;
    stream_.expires_after(server_->options.read_timeout);
    co_await bhttp::async_write(stream_, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) closing_ = true;
}

// The client may still be sending a body we did not read: half-close and drain for a moment,
// so it reads our answer instead of a connection reset.
asio::awaitable<void> Connection::linger() {
    boost::system::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerTime);
    std::array<char, 16 * 1024> scratch{};
    while (!ec) co_await stream_.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
    stream_.close();
}

// A client that knows the server speaks HTTP/2 opens with its preface, within the deadline of a
// first request head; anything else is HTTP/1.1, which goes on from the bytes read here.
asio::awaitable<bool> Connection::serve_h2_if_preface(beast::flat_buffer& buffer) {
    boost::system::error_code ec;
    auto received = [&] { return std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size()); };
    auto match = PrefaceMatch::partial;
    stream_.expires_at(first_deadline_);
    idle_ = true;
    while (match == PrefaceMatch::partial && !closing_) {
        const auto n = co_await stream_.async_read_some(buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, ec));
        buffer.commit(n);
        if (ec) break;
        match = match_h2_preface(received());
    }
    idle_ = false;
    if (match != PrefaceMatch::full) co_return false;

    stream_.expires_never();
    std::optional<PeerAddress> peer;
    if (auto endpoint = stream_.socket().remote_endpoint(ec); !ec)
        peer = PeerAddress{endpoint.address().to_string(), endpoint.port()};
    std::string bytes(received());
    buffer.consume(buffer.size());
    h2_ = std::make_shared<H2Session>(stream_, server_->handler, server_->options, std::move(peer));
    if (closing_) h2_->stop();
    co_await h2_->run(std::move(bytes), first_deadline_);
    co_return true;
}

asio::awaitable<void> Connection::serve_one(beast::flat_buffer& buffer, bool& keep_going) {
    keep_going = false;
    const auto& options = server_->options;
    boost::system::error_code ec;

    bhttp::request_parser<bhttp::empty_body> head;
    head.body_limit(boost::none);  // the declared length is judged below, after the head
    if (std::exchange(first_request_, false)) {
        stream_.expires_at(first_deadline_);
    } else {
        stream_.expires_after(options.idle_timeout);
    }
    idle_ = true;
    co_await bhttp::async_read_header(stream_, buffer, head, asio::redirect_error(asio::use_awaitable, ec));
    idle_ = false;
    if (ec) {
        if (is_parse_error(ec)) {
            bhttp::response<bhttp::string_body> bad{bhttp::status::bad_request, 11};
            bad.keep_alive(false);
            bad.prepare_payload();
            co_await write(bad);
        }
        co_return;
    }

    bhttp::request_parser<bhttp::string_body> parser(std::move(head));
    bool body_unread = false;
    if (!parser.is_done()) {
        auto length = parser.content_length();
        if (length && *length > options.body_limit) {
            body_unread = true;
        } else {
            if (expects_continue(parser)) {
                bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, parser.get().version()};
                stream_.expires_after(options.read_timeout);
                co_await bhttp::async_write(stream_, cont, asio::redirect_error(asio::use_awaitable, ec));
                if (ec) co_return;
            }
            parser.body_limit(options.body_limit);
            stream_.expires_after(options.read_timeout);
            co_await bhttp::async_read(stream_, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            if (ec == bhttp::error::body_limit) {
                body_unread = true;
            } else if (is_parse_error(ec)) {  // e.g. a malformed chunk size
                bhttp::response<bhttp::string_body> bad{bhttp::status::bad_request, parser.get().version()};
                bad.keep_alive(false);
                bad.prepare_payload();
                co_await write(bad);
                co_await linger();
                co_return;
            } else if (ec) {
                co_return;
            }
        }
    }
    stream_.expires_never();

    auto beast_request = parser.release();
    Request request;
    request.method = std::string(beast_request.method_string());
    request.target = std::string(beast_request.target());
    for (auto& field : beast_request) request.headers.add(field.name_string(), field.value());
    request.body = std::move(beast_request.body());
    beast_request.body().clear();
    request.body_limit_exceeded = body_unread;
    request.websocket_upgrade = beast::websocket::is_upgrade(beast_request);
    if (auto peer = stream_.socket().remote_endpoint(ec); !ec)
        request.peer = PeerAddress{peer.address().to_string(), peer.port()};

    Response response;
    try {
        response = co_await server_->handler(request);
    } catch (const std::exception& e) {
        kLog.error("request handler failed: {}", e.what());
        response = Response::empty(500);
    }

    if (response.upgrade && response.status == 101 && request.websocket_upgrade && !body_unread) {
        // The socket leaves the server's care: its new owner ends it on its own stop signal.
        server_->forget(shared_from_this());
        UpgradedStream upgraded(std::move(stream_), std::move(beast_request), response.headers.entries());
        try {
            co_await response.upgrade(upgraded);
        } catch (const std::exception& e) {
            kLog.warn("upgraded connection ended with an error: {}", e.what());
        }
        co_return;
    }
    if (response.status == 101) response = Response::empty(500);  // no upgrade to hand over

    bhttp::response<bhttp::string_body> out;
    out.version(beast_request.version());
    out.result(response.status);
    for (auto& [name, value] : response.headers) out.insert(name, value);
    out.body() = std::move(response.body);
    bool keep_alive = beast_request.keep_alive() && !body_unread && !closing_;
    out.keep_alive(keep_alive);
    out.prepare_payload();
    if (response.status < 200 || response.status == 204) out.erase(bhttp::field::content_length);  // never on these
    co_await write(out);
    if (body_unread) {
        co_await linger();
        co_return;
    }
    keep_going = keep_alive && !closing_;
}

void HttpServer::Impl::forget(const std::shared_ptr<Connection>& conn) {
    asio::post(strand, [self = shared_from_this(), conn] {
        if (self->connections.erase(conn) > 0) {
            if (auto it = self->per_ip.find(conn->peer()); it != self->per_ip.end() && --it->second == 0)
                self->per_ip.erase(it);
        }
        if (self->stopping && self->connections.empty()) self->drained.cancel();
    });
}

asio::awaitable<void> HttpServer::Impl::accept_loop() {
    auto self = shared_from_this();
    while (!stopping) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::make_strand(executor),
                                                            asio::redirect_error(asio::use_awaitable, ec));
        if (stopping) break;
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) break;
            kLog.warn("accept failed: {}", ec.message());
            asio::steady_timer pause(strand, std::chrono::milliseconds(50));  // e.g. out of descriptors
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        const auto peer = socket.remote_endpoint(ec);
        if (ec) continue;  // already gone
        auto& open = per_ip[peer.address()];
        if (open >= options.connections_per_ip) {
            kLog.debug("connection from {} refused: {} open connections from that address", peer.address().to_string(),
                       open);
            socket.close(ec);
            continue;
        }
        ++open;
        auto conn = std::make_shared<Connection>(std::move(socket), self, peer.address());
        connections.insert(conn);
        asio::co_spawn(conn->executor(), [conn]() { return conn->run(); },
                       [self, conn](std::exception_ptr) { self->forget(conn); });
    }
    // Drain: wait until every tracked connection has ended.
    while (!connections.empty()) {
        boost::system::error_code ec;
        drained.expires_at(asio::steady_timer::time_point::max());
        co_await drained.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { stop(); }

std::expected<std::shared_ptr<HttpServer>, std::string> HttpServer::bind(asio::any_io_executor executor,
                                                                         std::string_view host, std::uint16_t port,
                                                                         Handler handler, ServerOptions options) {
    auto impl = std::make_shared<Impl>(executor, std::move(handler), options);
    boost::system::error_code ec;
    tcp::resolver resolver(executor);
    auto results = resolver.resolve(std::string(host), std::to_string(port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return std::unexpected(ec.message());
    if (results.empty()) return std::unexpected("could not resolve to any address");
    std::string last_error = "could not resolve to any address";
    for (const auto& entry : results) {
        tcp::acceptor acceptor(impl->strand);
        auto endpoint = entry.endpoint();
        auto step = [&](auto&& op) {
            if (!ec) op();
            return !ec;
        };
        step([&] { acceptor.open(endpoint.protocol(), ec); });
        step([&] { acceptor.set_option(asio::socket_base::reuse_address(true), ec); });
        step([&] { acceptor.bind(endpoint, ec); });
        step([&] { acceptor.listen(asio::socket_base::max_listen_connections, ec); });
        if (ec) {
            last_error = ec.message();
            ec.clear();
            continue;
        }
        impl->bound_port = acceptor.local_endpoint(ec).port();
        impl->acceptor = std::move(acceptor);
        return std::shared_ptr<HttpServer>(new HttpServer(std::move(impl)));
    }
    return std::unexpected(last_error);
}

std::uint16_t HttpServer::port() const { return impl_->bound_port; }

asio::awaitable<void> HttpServer::run() {
    auto impl = impl_;
    co_await asio::co_spawn(impl->strand, impl->accept_loop(), asio::use_awaitable);
}

void HttpServer::stop() {
    if (impl_->stopping.exchange(true)) return;
    asio::post(impl_->strand, [impl = impl_] {
        boost::system::error_code ec;
        impl->acceptor.close(ec);
        for (auto& conn : impl->connections) conn->request_stop();
        if (impl->connections.empty()) impl->drained.cancel();
    });
}

asio::awaitable<beast::websocket::stream<beast::tcp_stream>> UpgradedStream::accept_websocket() {
    beast::websocket::stream<beast::tcp_stream> ws(std::move(stream_));
    auto headers = response_headers_;
    ws.set_option(beast::websocket::stream_base::decorator([headers](beast::websocket::response_type& res) {
        for (auto& [name, value] : headers) res.set(name, value);
    }));
    co_await ws.async_accept(request_, asio::use_awaitable);
    co_return ws;
}

}  // namespace velkora::http
