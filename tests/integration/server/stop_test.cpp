// A stop with connections of every kind open: a station, HTTP clients (idle keep-alive and one
// half-way through its request head) and a live-events socket all end at once, and the stop
// waits for each of them before the database closes.
#include "support/server_fixture.hpp"

#include "application/charging/session/registry.hpp"
#include "support/http_client.hpp"
#include "support/ws_client.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <future>
#include <thread>

namespace velkora::server::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using velkora::test::HttpClient;
using velkora::testing::WsClient;
using velkora::testing::WsClientOptions;
using velkora::testing::WsFrame;

// A raw client socket on its own io_context.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }

    void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }

    // Reads (and drops) whatever arrives until the server closes the connection; true when it
    // closed within `limit`.
    bool closed_within(std::chrono::milliseconds limit) {
        bool closed = false;
        std::function<void()> read_more = [&] {
            socket_.async_read_some(asio::buffer(scratch_), [&](boost::system::error_code ec, std::size_t) {
                if (ec) closed = true;
                else read_more();
            });
        };
        read_more();
        io_.restart();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!closed && std::chrono::steady_clock::now() < deadline) io_.run_for(10ms);
        return closed;
    }

    // Reads until `text` has arrived (or `limit` passed).
    bool received(std::string_view text, std::chrono::milliseconds limit) {
        std::string seen;
        bool failed = false;
        std::function<void()> read_more = [&] {
            socket_.async_read_some(asio::buffer(scratch_), [&](boost::system::error_code ec, std::size_t n) {
                if (ec) {
                    failed = true;
                    return;
                }
                seen.append(scratch_.data(), n);
                if (seen.find(text) == std::string::npos) read_more();
            });
        };
        read_more();
        io_.restart();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!failed && seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            io_.run_for(10ms);
        return seen.find(text) != std::string::npos;
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
    std::array<char, 4096> scratch_{};
};

TEST_F(ServerFixture, StopEndsConnectionsOfEveryKindAtOnceAndWaitsForThem) {
    auto handle = start();

    WsClientOptions station_options;
    station_options.port = handle.ws_port();
    station_options.path = "/ocpp/STOP-CP";
    station_options.subprotocols = {"ocpp1.6"};
    auto station = WsClient::connect(station_options);
    ASSERT_TRUE(station.has_value()) << station.error();
    ASSERT_EQ(station->call(R"([2,"hb-1","Heartbeat",{}])").kind, WsFrame::Kind::text);

    const auto& admin = handle.config().admin;
    auto logged_in = HttpClient(handle.api_port())
                         .post_json("/api/v1/auth/login",
                                    nlohmann::json{{"username", admin.username}, {"password", admin.password}}.dump());
    ASSERT_EQ(logged_in.status, 200u) << logged_in.body;
    const auto token = nlohmann::json::parse(logged_in.body)["data"]["token"].get<std::string>();
    WsClientOptions events_options;
    events_options.port = handle.api_port();
    events_options.path = "/api/v1/notifications/ws";
    events_options.authorization = "Bearer " + token;
    auto events = WsClient::connect(events_options);
    ASSERT_TRUE(events.has_value()) << events.error();
    ASSERT_EQ(events->read().kind, WsFrame::Kind::text);  // the welcome

    // An idle keep-alive connection, and one whose request head is only half sent (its
    // header deadline is far away).
    RawClient idle(handle.api_port());
    idle.send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(idle.received("\r\n\r\n", 5s));
    RawClient half(handle.api_port());
    half.send("GET /health HTTP/1.1\r\nHost: 12");
    std::this_thread::sleep_for(50ms);  // let the server start reading it

    auto registry = handle.registry();
    log::Capture capture;
    const auto began = std::chrono::steady_clock::now();
    auto stopped = std::async(std::launch::async, [&] { stop(std::move(handle)); });
    auto station_end = std::async(std::launch::async, [&] { return station->read(3s); });
    // Reading answers the close frame; the station's disconnection may come first as an event.
    auto events_end = events->read(3s);
    while (events_end.kind == WsFrame::Kind::text) events_end = events->read(3s);
    EXPECT_TRUE(idle.closed_within(3s));
    EXPECT_TRUE(half.closed_within(3s));
    stopped.get();
    const auto took = std::chrono::steady_clock::now() - began;

    EXPECT_LT(took, 3s);  // no connection waited for a deadline or for the drain bound
    EXPECT_EQ(station_end.get().kind, WsFrame::Kind::error);  // cut without a close frame, as before
    EXPECT_EQ(events_end.kind, WsFrame::Kind::closed);
    EXPECT_EQ(events_end.close_code, 1001);
    EXPECT_FALSE(registry->is_connected("STOP-CP"));

    EXPECT_TRUE(capture.contains("[STOP-CP] Connection closing due to server shutdown"));
    EXPECT_TRUE(capture.contains("[STOP-CP] Disconnected"));
    EXPECT_TRUE(capture.contains("Notification WebSocket client disconnected"));
    EXPECT_FALSE(capture.contains("still running"));
    // Every connection had ended before the database closed.
    auto records = capture.records();
    auto at = [&](std::string_view text) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].message.find(text) != std::string::npos) return i;
        return records.size();
    };
    EXPECT_LT(at("[STOP-CP] Disconnected"), at("✅ Database connection closed"));
    EXPECT_LT(at("Notification WebSocket client disconnected"), at("✅ Database connection closed"));
    EXPECT_LT(at("✅ Database connection closed"), records.size());
}

}  // namespace
}  // namespace velkora::server::test
