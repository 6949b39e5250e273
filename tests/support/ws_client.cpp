/*
 * Gives tests a blocking WebSocket client built on Beast's asynchronous handshake, read and close.
 * Each of these starts an operation on the client's own io_context and then drives that context
 * from the calling thread through Impl::run_for, so nothing progresses between calls. A timeout
 * cancels the operation and marks the stream broken, after which reads and data sends fail at
 * once. A separate helper probes a port with a raw TCP request to see whether the server drops the
 * connection unanswered.
 */
#include "support/ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace velkora::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WsClient::Impl {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;
    std::string subprotocol;
    int pings = 0;
    int pongs = 0;
    bool broken = false;

    // Runs the started operation until `done` or the time limit; cancels it on timeout.
    bool run_for(bool& done, std::chrono::milliseconds timeout) {
        // An io_context that ran out of work stays stopped, and without restart() the next run
        // would return at once.
        io.restart();
        io.run_for(timeout);
        if (done) return true;
        // A websocket read may be between two socket operations (answering a ping): keep
        // cancelling until it has completed.
        while (!done) {
            // The completion handlers write to locals of the calling method, so run_for must not
            // return before the handler has run, even after a timeout.
            boost::system::error_code ignored;
            beast::get_lowest_layer(ws).socket().cancel(ignored);
            io.restart();
            io.run_for(std::chrono::milliseconds(5));
        }
        // A cancelled operation may have left a frame half read, so the stream is not used for
        // further frames.
        broken = true;
        return false;
    }
};

WsClient::WsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsClient::WsClient(WsClient&&) noexcept = default;
WsClient& WsClient::operator=(WsClient&&) noexcept = default;
WsClient::~WsClient() = default;

std::expected<WsClient, std::string> WsClient::connect(const WsClientOptions& o) {
    auto impl = std::make_unique<Impl>();
    auto& lowest = beast::get_lowest_layer(impl->ws);
    lowest.expires_after(o.timeout);
    boost::system::error_code ec;
    lowest.connect(tcp::endpoint(asio::ip::make_address(o.host), o.port), ec);
    if (ec) return std::unexpected("connect: " + ec.message());

    std::string offered = o.subprotocol_header.value_or("");
    if (!o.subprotocol_header) {
        for (const auto& p : o.subprotocols) offered += (offered.empty() ? "" : ", ") + p;
    }
    const bool send_protocols = o.subprotocol_header.has_value() || !o.subprotocols.empty();
    // The decorator refers to locals of connect(), which are still alive when Beast calls it to
    // build the handshake request below.
    impl->ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
        if (send_protocols) req.set(beast::http::field::sec_websocket_protocol, offered);
        if (o.authorization) req.set(beast::http::field::authorization, *o.authorization);
    }));
    // The callback holds the Impl pointer rather than the client: Impl stays at its heap address
    // when the WsClient is moved. Beast invokes it from within read operations, so the counters
    // stand still while nobody reads.
    impl->ws.control_callback([p = impl.get()](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) ++p->pings;
        if (kind == websocket::frame_type::pong) ++p->pongs;
    });

    websocket::response_type response;
    bool done = false;
    impl->ws.async_handshake(response, o.host, o.path, [&](boost::system::error_code e) {
        ec = e;
        done = true;
    });
    if (!impl->run_for(done, o.timeout)) return std::unexpected(std::string("handshake: timeout"));
    if (ec) return std::unexpected("handshake: " + ec.message());
    // The stream's deadline would otherwise carry over and end later reads; from here run_for
    // alone limits the waiting.
    lowest.expires_never();
    if (auto it = response.find(beast::http::field::sec_websocket_protocol); it != response.end())
        impl->subprotocol = std::string(it->value());
    return WsClient(std::move(impl));
}

const std::string& WsClient::subprotocol() const { return impl_->subprotocol; }

std::uint16_t WsClient::local_port() const {
    boost::system::error_code ec;
    return beast::get_lowest_layer(impl_->ws).socket().local_endpoint(ec).port();
}

namespace {
bool write_frame(WsClient::Impl& impl, std::string_view data, bool text) {
    if (impl.broken) return false;
    // Sets the opcode for the messages that follow, so it has to come before each write.
    impl.ws.text(text);
    boost::system::error_code ec;
    impl.ws.write(asio::buffer(data.data(), data.size()), ec);
    return !ec;
}
}  // namespace

bool WsClient::send_text(std::string_view text) { return write_frame(*impl_, text, true); }
bool WsClient::send_binary(std::string_view data) { return write_frame(*impl_, data, false); }

bool WsClient::send_ping() {
    boost::system::error_code ec;
    impl_->ws.ping({}, ec);
    return !ec;
}

WsFrame WsClient::read(std::chrono::milliseconds timeout) {
    auto& impl = *impl_;
    if (impl.broken) return WsFrame{WsFrame::Kind::error, "stream broken"};
    boost::system::error_code ec;
    bool done = false;
    impl.ws.async_read(impl.buffer, [&](boost::system::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    if (!impl.run_for(done, timeout)) return WsFrame{WsFrame::Kind::timeout, {}};
    // A close frame from the peer ends the read with this error, and reason() then holds its code
    // and text.
    if (ec == websocket::error::closed) {
        WsFrame f{WsFrame::Kind::closed, {}};
        f.close_code = static_cast<std::uint16_t>(impl.ws.reason().code);
        f.close_reason = std::string(impl.ws.reason().reason.data(), impl.ws.reason().reason.size());
        return f;
    }
    if (ec) {
        impl.broken = true;
        return WsFrame{WsFrame::Kind::error, ec.message()};
    }
    WsFrame f{impl.ws.got_text() ? WsFrame::Kind::text : WsFrame::Kind::binary, beast::buffers_to_string(impl.buffer.data())};
    // async_read appends to the buffer; left unconsumed, this payload would come back in front of
    // the next one.
    impl.buffer.consume(impl.buffer.size());
    return f;
}

WsFrame WsClient::call(std::string_view text, std::chrono::milliseconds timeout) {
    if (!send_text(text)) return WsFrame{WsFrame::Kind::error, "send failed"};
    return read(timeout);
}

int WsClient::pings_received() const { return impl_->pings; }
int WsClient::pongs_received() const { return impl_->pongs; }

void WsClient::close() {
    auto& impl = *impl_;
    if (impl.broken) return;
    bool done = false;
    impl.ws.async_close(websocket::close_code::normal, [&](boost::system::error_code) { done = true; });
    impl.run_for(done, std::chrono::milliseconds(1000));
    // Set whether or not the peer answered, so a second close() returns at once and later reads
    // report an error.
    impl.broken = true;
}

std::string WsClient::basic_auth(std::string_view user, std::string_view password) {
    const std::string plain = std::string(user) + ":" + std::string(password);
    std::string out(beast::detail::base64::encoded_size(plain.size()), '\0');
    // encode() returns the count of characters written, and the string is cut to it. For example
    // "a:b" is 3 bytes and becomes the 4 characters "YTpi".
    out.resize(beast::detail::base64::encode(out.data(), plain.data(), plain.size()));
    return "Basic " + out;
}

bool tcp_closed_without_answer(std::uint16_t port, std::chrono::milliseconds timeout) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    // A refused connection counts as closed without an answer.
    if (ec) return true;
    // A request the server would answer with 101 or an HTTP error if it let us through.
    const std::string request =
        "GET /ocpp/RL HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // A write error is not examined here: the read below overwrites ec and decides the result.
    asio::write(socket, asio::buffer(request), ec);
    char byte;
    std::size_t got = 0;
    bool done = false;
    socket.async_read_some(asio::buffer(&byte, 1), [&](boost::system::error_code e, std::size_t n) {
        ec = e;
        got = n;
        done = true;
    });
    io.run_for(timeout);
    if (!done) return false;  // still open: it was let through and is waiting
    // True needs a read that ended in an error, such as end of stream or a reset, with no byte
    // received. One byte of any reply gives false.
    return got == 0 && ec;
}

}  // namespace velkora::testing
