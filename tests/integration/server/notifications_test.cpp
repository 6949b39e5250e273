#include "support/server_fixture.hpp"

#include "application/events/event_bus.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "support/http_client.hpp"
#include "support/ws_client.hpp"

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

namespace velkora::server::test {
namespace {

using velkora::test::HttpClient;
using velkora::testing::WsClient;
using velkora::testing::WsClientOptions;
using velkora::testing::WsFrame;

class NotificationsTest : public ServerFixture {
protected:
    void SetUp() override { handle_ = start(); }
    void TearDown() override {
        if (handle_) stop(std::move(*handle_));
    }

    // A token of the administrator the server seeded (tokens must name a live account).
    std::string token() {
        if (token_.empty()) {
            const auto& admin = handle_->config().admin;
            HttpClient client(handle_->api_port());
            auto logged_in = client.post_json(
                "/api/v1/auth/login",
                nlohmann::json{{"username", admin.username}, {"password", admin.password}}.dump());
            EXPECT_EQ(logged_in.status, 200u) << logged_in.body;
            token_ = nlohmann::json::parse(logged_in.body)["data"]["token"].get<std::string>();
        }
        return token_;
    }

    std::expected<WsClient, std::string> listen(std::string query, std::optional<std::string> authorization) {
        WsClientOptions options;
        options.port = handle_->api_port();
        options.path = "/api/v1/notifications/ws" + query;
        options.authorization = std::move(authorization);
        return WsClient::connect(options);
    }

    // Waits until the bus has `n` subscribers (a socket subscribes before its welcome).
    void wait_for_subscribers(std::size_t n) {
        for (int i = 0; i < 500 && handle_->event_bus()->subscriber_count() < n; ++i) std::this_thread::sleep_for(5ms);
    }

    std::optional<ServerHandle> handle_;
    std::string token_;
};

TEST_F(NotificationsTest, WelcomeThenOnlyMatchingEventsFromARealStation) {
    auto listener = listen("?charge_point_id=CP-1&event_types=heartbeat_received,%20error", "Bearer " + token());
    ASSERT_TRUE(listener.has_value()) << listener.error();
    auto welcome = listener->read();
    ASSERT_EQ(welcome.kind, WsFrame::Kind::text);
    EXPECT_EQ(welcome.data,
              R"({"filter":{"charge_point_id":"CP-1","event_types":"heartbeat_received, error"},)"
              R"("message":"Connected to notification stream","type":"connected"})");

    // Filtered out: another station, and an error that names no station.
    auto now = shared::utc_now();
    handle_->event_bus()->publish(app::HeartbeatEvent{"CP-2", now});
    handle_->event_bus()->publish(app::ErrorEvent{std::nullopt, "internal", "boom", now});

    WsClientOptions station_options;
    station_options.port = handle_->ws_port();
    station_options.path = "/ocpp/CP-1";
    station_options.subprotocols = {"ocpp1.6"};
    auto station = WsClient::connect(station_options);
    ASSERT_TRUE(station.has_value()) << station.error();
    auto answer = station->call(R"([2,"hb-1","Heartbeat",{}])");
    ASSERT_EQ(answer.kind, WsFrame::Kind::text);
    EXPECT_EQ(nlohmann::json::parse(answer.data)[1], "hb-1");

    auto event = listener->read();
    ASSERT_EQ(event.kind, WsFrame::Kind::text) << event.data;
    auto message = nlohmann::json::parse(event.data);
    EXPECT_EQ(message["type"], "HeartbeatReceived");
    EXPECT_EQ(message["data"]["charge_point_id"], "CP-1");
    EXPECT_TRUE(message["id"].is_string());

    // A text frame from the client gets no answer; a ping gets its pong.
    EXPECT_TRUE(listener->send_text("hello"));
    EXPECT_TRUE(listener->send_ping());
    EXPECT_EQ(listener->read(200ms).kind, WsFrame::Kind::timeout);
    EXPECT_EQ(listener->pongs_received(), 1);
    station->close();
}

TEST_F(NotificationsTest, WithoutFilterEveryEventAndTheWelcomeHasNulls) {
    auto listener = listen("", "Bearer " + token());
    ASSERT_TRUE(listener.has_value()) << listener.error();
    EXPECT_EQ(listener->read().data,
              R"({"filter":{"charge_point_id":null,"event_types":null},)"
              R"("message":"Connected to notification stream","type":"connected"})");
    handle_->event_bus()->publish(app::ErrorEvent{std::nullopt, "internal", "boom", shared::utc_now()});
    auto event = listener->read();
    ASSERT_EQ(event.kind, WsFrame::Kind::text);
    EXPECT_EQ(nlohmann::json::parse(event.data)["type"], "Error");
}

TEST_F(NotificationsTest, BrowsersMayPassTheTokenInTheQuery) {
    auto listener = listen("?token=" + token() + "&event_types=", std::nullopt);
    ASSERT_TRUE(listener.has_value()) << listener.error();
    EXPECT_EQ(nlohmann::json::parse(listener->read().data)["filter"]["event_types"], "");
    // An empty list passes nothing.
    handle_->event_bus()->publish(app::HeartbeatEvent{"CP-1", shared::utc_now()});
    EXPECT_EQ(listener->read(200ms).kind, WsFrame::Kind::timeout);
}

TEST_F(NotificationsTest, RefusedWithoutValidCredentials) {
    const velkora::test::HeaderList upgrade{{"connection", "Upgrade"},
                                            {"upgrade", "websocket"},
                                            {"sec-websocket-version", "13"},
                                            {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    struct Case {
        std::string target;
        std::optional<std::string> authorization;
        std::string error;
    };
    const std::vector<Case> cases{
        {"/api/v1/notifications/ws", std::nullopt, "Missing authentication token"},
        {"/api/v1/notifications/ws?token=not-a-jwt", std::nullopt, "Invalid authentication token"},
        {"/api/v1/notifications/ws", "Bearer not-a-jwt", "Invalid authentication token"},
        {"/api/v1/notifications/ws?token=vkocpp_unknown", std::nullopt, "Invalid API key"},
    };
    HttpClient client(handle_->api_port());
    for (const auto& c : cases) {
        auto headers = upgrade;
        if (c.authorization) headers.emplace_back("authorization", *c.authorization);
        auto res = client.get(c.target, headers);
        EXPECT_EQ(res.status, 401u) << c.target;
        EXPECT_EQ(nlohmann::json::parse(res.body)["error"], c.error) << c.target;
        client.disconnect();
    }
    EXPECT_FALSE(listen("", std::nullopt).has_value());
    EXPECT_EQ(handle_->event_bus()->subscriber_count(), 0u);

    // Authenticated but not an upgrade, or a repeated filter key.
    auto bearer = velkora::test::HeaderList{{"authorization", "Bearer " + token()}};
    EXPECT_EQ(client.get("/api/v1/notifications/ws", bearer).status, 400u);
    auto headers = upgrade;
    headers.emplace_back("authorization", "Bearer " + token());
    auto repeated = client.get("/api/v1/notifications/ws?event_types=a&event_types=b", headers);
    EXPECT_EQ(repeated.status, 400u);
    EXPECT_TRUE(repeated.body.starts_with("Failed to deserialize query string: ")) << repeated.body;
}

TEST_F(NotificationsTest, StopClosesOpenSockets) {
    auto listener = listen("", "Bearer " + token());
    ASSERT_TRUE(listener.has_value()) << listener.error();
    ASSERT_EQ(listener->read().kind, WsFrame::Kind::text);
    wait_for_subscribers(1);

    log::Capture capture;
    const auto began = std::chrono::steady_clock::now();
    auto stopped = std::async(std::launch::async, [&] { stop(std::move(*handle_)); });
    auto closed = listener->read(3s);  // reading answers the close frame
    stopped.get();
    handle_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);  // neither the close timeout nor the drain bound
    EXPECT_EQ(closed.kind, WsFrame::Kind::closed);
    EXPECT_EQ(closed.close_code, 1001);
    EXPECT_TRUE(capture.contains("Notification WebSocket client disconnected"));
    EXPECT_FALSE(capture.contains("still running"));
}

}  // namespace
}  // namespace velkora::server::test
