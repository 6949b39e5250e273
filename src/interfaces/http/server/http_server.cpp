/*
 * Accepts TCP connections up to a cap per address and runs each as a coroutine that first checks
 * for the HTTP/2 preface, then either hands the stream to H2Session or loops over HTTP/1.1
 * requests. For each HTTP/1.1 request it reads the head, judges the body length, builds a Request,
 * awaits the shared handler and writes the answer, or gives the socket away on an upgrade. A stop
 * sets a closing flag on each connection, which the loops test between steps. The count of
 * connections per address is kept on the listener's strand, while a connection's own state belongs
 * to its strand.
 */
#include "interfaces/http/server/http_server.hpp"

#include "interfaces/http/server/h2_session.hpp"
#include "interfaces/http/server/upgrade.hpp"
#include "shared/async/listener.hpp"
#include "shared/async/task_group.hpp"
#include "shared/async/wake_signal.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <atomic>
#include <map>
#include <optional>

namespace velkora::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

const log::Logger kLog("http");

constexpr auto kLingerTime = std::chrono::seconds(2);

// Beast's parser errors share one category, so comparing categories catches them together. The two
// exceptions mean that the peer closed, and then there is nobody to send a 400 to. A timeout
// belongs to another category and gives false.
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
    Impl(Handler h, ServerOptions opts)
        : handler(std::move(h)), options(opts), h2_handlers(std::make_shared<HandlersPerAddress>(opts.h2_handlers_per_ip)) {}

    shared::Listener listener;
    shared::TaskGroup connections;
    Handler handler;
    ServerOptions options;
    std::map<asio::ip::address, std::uint32_t> per_ip;  // listener's strand only: open connections per address
    std::shared_ptr<HandlersPerAddress> h2_handlers;     // HTTP/2 handlers running per address

    void accept(tcp::socket socket, const tcp::endpoint& peer);  // on the listener's strand
    void release_peer(const asio::ip::address& peer);            // any thread
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<HttpServer::Impl> server, asio::ip::address peer)
        : stream_(std::move(socket)), server_(std::move(server)), peer_(peer) {}
    ~Connection() { release_peer(); }

    asio::awaitable<void> run();

    // On the connection's strand, when the server stops: finish the request in hand, then close;
    // close at once if idle. An upgraded socket is told through its stop notice.
    void request_stop() {
        // Set before the branches, so that a busy connection, which gets no cancel here, still
        // ends after its current answer: serve_one tests the flag when it decides on keep-alive.
        closing_ = true;
        if (h2_) h2_->stop();
        else if (upgraded_stop_) upgraded_stop_->ring();
        else if (idle_) stream_.cancel();
    }

private:
    asio::awaitable<bool> serve_h2_if_preface(beast::flat_buffer& buffer);
    asio::awaitable<void> serve_one(beast::flat_buffer& buffer, bool& keep_going);
    template <class Body>
    asio::awaitable<void> write(bhttp::response<Body>& res);
    asio::awaitable<void> write_from_source(bhttp::response_header<> head, BodySource& source);
    asio::awaitable<void> linger();
    // The peer's place under the per-address cap is given back once.
    void release_peer() {
        // The exchange makes a second call do nothing. An upgraded connection gives its place back
        // early, and the destructor calls this again.
        if (!std::exchange(peer_released_, true)) server_->release_peer(peer_);
    }

    beast::tcp_stream stream_;
    std::shared_ptr<HttpServer::Impl> server_;
    asio::ip::address peer_;
    bool peer_released_ = false;
    bool first_request_ = true;
    std::chrono::steady_clock::time_point first_deadline_;  // for the first request head
    std::shared_ptr<H2Session> h2_;                         // on the connection's strand only
    // True just while waiting for the preface or a request head, the moments when cancelling the
    // stream loses no request in hand.
    bool idle_ = false;  // on the connection's strand only
    std::atomic<bool> closing_{false};
    std::optional<shared::WakeSignal> upgraded_stop_;  // once the socket was handed over
};

asio::awaitable<void> Connection::run() {
    beast::flat_buffer buffer;
    const auto& options = server_->options;
    // The preface and the first request head share this one deadline, the shorter of the two
    // timeouts: with 10 s for a head and 60 s idle, a new connection has 10 s.
    first_deadline_ = std::chrono::steady_clock::now() + std::min(options.header_timeout, options.idle_timeout);
    if (co_await serve_h2_if_preface(buffer)) co_return;
    bool keep_going = true;
    while (keep_going && !closing_) co_await serve_one(buffer, keep_going);
    boost::system::error_code ec;
    // The socket is already closed after linger(), and after an upgrade it has been moved away, so
    // only a socket still owned here is shut down.
    if (stream_.socket().is_open()) {
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.close();
    }
}

template <class Body>
asio::awaitable<void> Connection::write(bhttp::response<Body>& res) {
    boost::system::error_code ec;
    stream_.expires_after(server_->options.read_timeout);
    co_await bhttp::async_write(stream_, res, asio::redirect_error(asio::use_awaitable, ec));
    // A failed write is not thrown. It ends the connection through the flag, which the caller
    // reads afterwards.
    if (ec) closing_ = true;
}

// The head with its length, then the body piece by piece as the source makes it.
asio::awaitable<void> Connection::write_from_source(bhttp::response_header<> head, BodySource& source) {
    bhttp::response<bhttp::buffer_body> res(std::move(head));
    // With no data and `more` set, the serializer can send the head before any of the body exists.
    res.body().data = nullptr;
    res.body().more = true;
    bhttp::response_serializer<bhttp::buffer_body> serializer(res);
    boost::system::error_code ec;
    stream_.expires_after(server_->options.read_timeout);
    co_await bhttp::async_write_header(stream_, serializer, asio::redirect_error(asio::use_awaitable, ec));
    std::vector<char> piece(64 * 1024);
    std::size_t sent = 0;
    // A 150000-byte source that fills each piece goes out as 65536, 65536 and 18928 bytes, then a
    // last round with n = 0 clears `more` so that the serializer can finish. An empty source goes
    // straight to that last round.
    while (!ec) {
        const auto n = sent < source.size() ? source.read(piece.data(), piece.size()) : 0;
        sent += n;
        res.body().data = n > 0 ? piece.data() : nullptr;
        res.body().size = n;
        res.body().more = n > 0;
        // Renewed for each piece, so the timeout limits one stalled write and not the whole
        // transfer.
        stream_.expires_after(server_->options.read_timeout);
        co_await bhttp::async_write(stream_, serializer, asio::redirect_error(asio::use_awaitable, ec));
        // need_buffer is how the serializer says that it has used up the piece and wants another,
        // so it must not end the loop as an error.
        if (ec == bhttp::error::need_buffer) ec = {};
        if (n == 0 || serializer.is_done()) break;
    }
    if (ec) closing_ = true;
}

// The client may still be sending a body we did not read: half-close and drain for a moment,
// so it reads our answer instead of a connection reset.
asio::awaitable<void> Connection::linger() {
    boost::system::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    // Set once before the loop, so the draining takes two seconds at most in all, however steadily
    // the client sends.
    stream_.expires_after(kLingerTime);
    std::array<char, 16 * 1024> scratch{};
    while (!ec) co_await stream_.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
    stream_.close();
}

// A client that knows the server speaks HTTP/2 opens with its preface, within the deadline of a
// first request head; anything else is HTTP/1.1, which goes on from the bytes read here.
asio::awaitable<bool> Connection::serve_h2_if_preface(beast::flat_buffer& buffer) {
    boost::system::error_code ec;
    // A lambda and not a stored view, because prepare() may move the buffer's memory and leave an
    // earlier view dangling.
    auto received = [&] { return std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size()); };
    auto match = PrefaceMatch::partial;
    stream_.expires_at(first_deadline_);
    idle_ = true;
    // Bytes can arrive split: "PRI" alone is partial and reads on, while "GET" is no match and
    // leaves at once. After a read error the match is still partial, which counts as not HTTP/2.
    while (match == PrefaceMatch::partial && !closing_) {
        const auto n = co_await stream_.async_read_some(buffer.prepare(4096), asio::redirect_error(asio::use_awaitable, ec));
        buffer.commit(n);
        if (ec) break;
        match = match_h2_preface(received());
    }
    idle_ = false;
    if (match != PrefaceMatch::full) co_return false;

    // The first deadline goes to the session as an argument of run() instead, so it must not stay
    // armed on the stream.
    stream_.expires_never();
    std::optional<PeerAddress> peer;
    if (auto endpoint = stream_.socket().remote_endpoint(ec); !ec)
        peer = PeerAddress{endpoint.address().to_string(), endpoint.port()};
    // Copied before consume(), since the view points into the buffer.
    std::string bytes(received());
    buffer.consume(buffer.size());
    h2_ = std::make_shared<H2Session>(stream_, server_->handler, server_->options, std::move(peer), server_->h2_handlers);
    // A stop that came while h2_ was still null could only set the flag, so it is passed on here,
    // before the session runs.
    if (closing_) h2_->stop();
    co_await h2_->run(std::move(bytes), first_deadline_);
    co_return true;
}

asio::awaitable<void> Connection::serve_one(beast::flat_buffer& buffer, bool& keep_going) {
    // False until the very end, so every early return below closes the connection.
    keep_going = false;
    const auto& options = server_->options;
    boost::system::error_code ec;

    bhttp::request_parser<bhttp::empty_body> head;
    head.body_limit(boost::none);  // the declared length is judged below, after the head
    // Only the first head is held to the connection's deadline, part of which the preface check
    // has used; later ones get a fresh idle timeout.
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

    // The head was read with an empty body type so that its length can be judged before any body
    // is stored. The conversion keeps the parsed head and the parser's state.
    bhttp::request_parser<bhttp::string_body> parser(std::move(head));
    bool body_unread = false;
    if (!parser.is_done()) {
        auto length = parser.content_length();
        // With a limit of 1000, a declared 1000 is read and 1001 is not. The handler still runs
        // for the refused body and learns of it through body_limit_exceeded.
        if (length && *length > options.body_limit) {
            body_unread = true;
        } else {
            // Sent only after the length check, so a client that waits for permission never sends
            // a body that is too long.
            if (expects_continue(parser)) {
                bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, parser.get().version()};
                stream_.expires_after(options.read_timeout);
                co_await bhttp::async_write(stream_, cont, asio::redirect_error(asio::use_awaitable, ec));
                if (ec) co_return;
            }
            parser.body_limit(options.body_limit);
            stream_.expires_after(options.read_timeout);
            co_await bhttp::async_read(stream_, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            // A chunked body declares no length, so its excess shows up only here. This test must
            // precede is_parse_error, which would also accept body_limit and answer 400.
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
    // The handler's own running time is not limited by the stream's timer; each later write sets a
    // new one.
    stream_.expires_never();

    auto beast_request = parser.release();
    Request request;
    request.method = std::string(beast_request.method_string());
    request.target = std::string(beast_request.target());
    for (auto& field : beast_request) request.headers.add(field.name_string(), field.value());
    request.body = std::move(beast_request.body());
    // The message is still needed below for its version, keep-alive and upgrade fields, so the
    // moved-from body is put back into a known empty state.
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

    // The handler's wish is not enough: the client must have asked for a WebSocket, and no unread
    // body may remain, as its bytes would be taken for WebSocket frames.
    if (response.upgrade && response.status == 101 && request.websocket_upgrade && !body_unread) {
        // The socket leaves the per-address cap; the server's stop reaches its new owner through
        // the stop notice.
        release_peer();
        // The executor is taken before the stream is moved. If the stop came while the handler
        // ran, request_stop had nothing to ring, so the next line rings it now.
        upgraded_stop_.emplace(stream_.get_executor());
        if (closing_) upgraded_stop_->ring();
        UpgradedStream upgraded(std::move(stream_), std::move(beast_request), response.headers.entries(),
                                *upgraded_stop_);
        try {
            co_await response.upgrade(upgraded);
        } catch (const std::exception& e) {
            kLog.warn("upgraded connection ended with an error: {}", e.what());
        }
        co_return;
    }
    if (response.status == 101) response = Response::empty(500);  // no upgrade to hand over

    // An unread body rules out reuse, because its remaining bytes would be parsed as the next
    // request.
    bool keep_alive = beast_request.keep_alive() && !body_unread && !closing_;
    if (response.source) {
        bhttp::response_header<> head;
        head.version(beast_request.version());
        head.result(response.status);
        // insert() keeps repeated names, such as several Set-Cookie fields, where set() would
        // leave only the last.
        for (auto& [name, value] : response.headers) head.insert(name, value);
        // The keep-alive and length setters belong to a message and not to a bare header, so the
        // head is wrapped in an empty message and taken out again as its base.
        bhttp::response<bhttp::empty_body> sized(std::move(head));
        sized.keep_alive(keep_alive);
        sized.content_length(response.source->size());
        co_await write_from_source(std::move(sized.base()), *response.source);
    } else {
        // Written from the response itself (a shared body is never copied).
        bhttp::response<bhttp::span_body<const char>> out;
        out.version(beast_request.version());
        out.result(response.status);
        for (auto& [name, value] : response.headers) out.insert(name, value);
        const auto payload = response.payload();
        // The span only points at the payload, so `response` must live until the write has
        // finished, which it does as a local of this coroutine.
        out.body() = {payload.data(), payload.size()};
        out.keep_alive(keep_alive);
        out.prepare_payload();
        // Must follow prepare_payload(), which may add the field.
        if (response.status < 200 || response.status == 204) out.erase(bhttp::field::content_length);  // never on these
        co_await write(out);
    }
    if (body_unread) {
        co_await linger();
        co_return;
    }
    keep_going = keep_alive && !closing_;
}

void HttpServer::Impl::release_peer(const asio::ip::address& peer) {
    // Connections can end on other threads, so the count is changed on the listener's strand. The
    // captured shared pointer keeps the Impl alive until the posted work has run.
    asio::post(listener.executor(), [self = shared_from_this(), peer] {
        // An entry that falls to zero is erased, so the map does not grow with every address ever
        // seen.
        if (auto it = self->per_ip.find(peer); it != self->per_ip.end() && --it->second == 0) self->per_ip.erase(it);
    });
}

void HttpServer::Impl::accept(tcp::socket socket, const tcp::endpoint& peer) {
    auto& open = per_ip[peer.address()];
    // With a cap of 10, the tenth connection finds 9 open and is let in; the eleventh finds 10 and
    // is closed without an answer.
    if (open >= options.connections_per_ip) {
        kLog.debug("connection from {} refused: {} open connections from that address", peer.address().to_string(),
                   open);
        boost::system::error_code ignored;
        socket.close(ignored);
        return;
    }
    // Counted before the Connection exists, since its destructor gives the place back.
    ++open;
    auto executor = socket.get_executor();  // the connection's strand
    auto conn = std::make_shared<Connection>(std::move(socket), shared_from_this(), peer.address());
    // run() holds only `this`, so the shared pointer in the stop lambda is what keeps the
    // Connection alive once this method returns.
    connections.spawn(executor, shared::stoppable(conn->run(), [conn] { conn->request_stop(); }));
}

HttpServer::HttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() { stop(); }

std::expected<std::shared_ptr<HttpServer>, std::string> HttpServer::bind(asio::any_io_executor executor,
                                                                         std::string_view host, std::uint16_t port,
                                                                         Handler handler, ServerOptions options) {
    auto impl = std::make_shared<Impl>(std::move(handler), options);
    shared::Listener::Options listener_options;
    listener_options.on_accept_error = [](const boost::system::error_code& ec) {
        kLog.warn("accept failed: {}", ec.message());
    };
    if (auto bound = impl->listener.bind(executor, host, port, std::move(listener_options)); !bound)
        return std::unexpected(bound.error().message());
    return std::shared_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::uint16_t HttpServer::port() const { return impl_->listener.port(); }

asio::awaitable<void> HttpServer::run() {
    // The coroutine holds its own reference, so the Impl stays valid even if the HttpServer is
    // destroyed while this runs.
    auto impl = impl_;
    // Named: g++ 12 destroys the captures of a lambda temporary inside a co_await expression twice.
    shared::Listener::OnAccept accept = [impl](tcp::socket socket, const tcp::endpoint& peer) {
        impl->accept(std::move(socket), peer);
    };
    co_await impl->listener.run(std::move(accept));
    // Waited for after the listener has ended, so run() does not return while connections are
    // still finishing.
    co_await impl->connections.wait_idle();
}

void HttpServer::stop() {
    impl_->listener.stop();
    impl_->connections.stop();
}

asio::awaitable<beast::websocket::stream<beast::tcp_stream>> UpgradedStream::accept_websocket() {
    // Moves the stream out, so this can be called only once on an UpgradedStream.
    beast::websocket::stream<beast::tcp_stream> ws(std::move(stream_));
    // Copied because the decorator lives in the returned stream, which can outlast this object. It
    // must be set before async_accept, which builds the 101 answer.
    auto headers = response_headers_;
    ws.set_option(beast::websocket::stream_base::decorator([headers](beast::websocket::response_type& res) {
        for (auto& [name, value] : headers) res.set(name, value);
    }));
    // The request was already read by serve_one, so it is passed in instead of being read from the
    // socket again. A failed handshake throws to the caller.
    co_await ws.async_accept(request_, asio::use_awaitable);
    co_return ws;
}

}  // namespace velkora::http
