// The ceiling for the OCPP load benchmark: a bare WebSocket server on the same runtime shape that
// answers every text frame [2,"<id>",...] with [3,"<id>",{}] and does nothing else.
//   ws_echo [--port 9100] [--threads 4]
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Completion token that hands the error code back as the first tuple element instead of throwing
// it, so a dropped connection is an ordinary return in the coroutines below.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The second element of a frame when it is a string without escapes.
std::string_view message_id(std::string_view text) {
    // For [2,"ab1","Heartbeat",{}] this gives ab1. If the comma or a quote is absent the result is
    // empty, and the answer then carries an empty id. The view points into `text`, so it must be
    // used before that buffer is consumed.
    auto comma = text.find(',');
    if (comma == std::string_view::npos) return {};
    auto open = text.find('"', comma);
    if (open == std::string_view::npos) return {};
    auto close = text.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return text.substr(open + 1, close - open - 1);
}

// Serves one connection from handshake to close. The socket is taken by value, so the coroutine
// owns it and the connection closes when the coroutine ends.
asio::awaitable<void> session(tcp::socket socket) {
    websocket::stream<beast::tcp_stream> ws(std::move(socket));
    ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
        if (auto it = res.find(beast::http::field::sec_websocket_protocol); it == res.end())
            res.set(beast::http::field::sec_websocket_protocol, "ocpp1.6");
    }));
    // The upgrade request is read here rather than by async_accept, because its headers must be
    // seen before the response is composed.
    beast::http::request<beast::http::string_body> req;
    beast::flat_buffer buffer;
    if (auto [ec, n] = co_await beast::http::async_read(ws.next_layer(), buffer, req, kTuple); ec) co_return;
    // Echo back the first offered subprotocol so clients that insist on one are served.
    std::string proto;
    if (auto it = req.find(beast::http::field::sec_websocket_protocol); it != req.end()) {
        std::string_view offered(it->value().data(), it->value().size());
        // An offer of "ocpp2.0.1,ocpp1.6" gives ocpp2.0.1; with no comma, the whole value is
        // taken.
        proto = std::string(offered.substr(0, offered.find(',')));
    }
    ws.set_option(websocket::stream_base::decorator([proto](websocket::response_type& res) {
        if (!proto.empty()) res.set(beast::http::field::sec_websocket_protocol, proto);
    }));
    if (auto [ec] = co_await ws.async_accept(req, kTuple); ec) co_return;
    ws.text(true);
    // Kept outside the loop so its storage is reused from message to message. It must stay
    // unchanged until async_write completes, which the co_await ensures.
    std::string answer;
    for (;;) {
        auto [ec, n] = co_await ws.async_read(buffer, kTuple);
        // A close from the peer also arrives as an error, so this is the normal way out.
        if (ec) co_return;
        std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
        answer = "[3,\"";
        answer += message_id(text);
        answer += "\",{}]";
        // Only after the id has been copied into the answer, since the view points into this
        // buffer. Without it the next read would append to the old message.
        buffer.consume(buffer.size());
        if (auto [wec, w] = co_await ws.async_write(asio::buffer(answer), kTuple); wec) co_return;
    }
}

asio::awaitable<void> listen(tcp::acceptor& acceptor, asio::io_context& io) {
    for (;;) {
        // Each connection gets its own strand, so its handlers never run at the same time even
        // though several threads run `io`.
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), kTuple);
        if (ec) {
            if (ec == asio::error::operation_aborted) co_return;
            continue;
        }
        // Taken before the call because the order in which arguments are evaluated is not fixed,
        // and the socket may already be moved from.
        auto ex = socket.get_executor();
        asio::co_spawn(ex, session(std::move(socket)), asio::detached);
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned short port = 9100;
    unsigned threads = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--port")) port = static_cast<unsigned short>(std::stoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--threads")) threads = static_cast<unsigned>(std::stoi(argv[i + 1]));
    }
    asio::io_context io;
    tcp::acceptor acceptor(io);
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    acceptor.open(ep.protocol());
    // Has to be set before bind to take effect; it lets a restart bind while old connections
    // linger in TIME_WAIT.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen(asio::socket_base::max_listen_connections);
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // Makes run() return on all threads, which lets main go on to the joins; open sessions are not
    // closed gracefully.
    signals.async_wait([&](auto, int) { io.stop(); });
    asio::co_spawn(io, listen(acceptor, io), asio::detached);
    // Asks the acceptor for the port, so --port 0 prints the one the system chose. The flush lets
    // a script reading through a pipe see the line at once.
    std::printf("ws_echo listening on 127.0.0.1:%u\n", acceptor.local_endpoint().port());
    std::fflush(stdout);
    std::vector<std::thread> pool;
    // Counts from 1 because the main thread runs `io` too: 4 threads means 3 here plus main.
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
    io.run();
    for (auto& t : pool) t.join();
}
