/*
 * Covers the notification WebSocket of a running server: who may open it, which events reach it
 * and what closes it. The fixture starts a server before a test and stops it afterwards, unless
 * the test has stopped it and emptied the handle itself. Events are published straight on the bus
 * or caused by a station on the OCPP port, and a client reads those that pass its filter. The
 * first frame on a new socket is the welcome, so tests read it before expecting events. Reading is
 * also what answers a close frame, which is why a test wanting an orderly shutdown stops the
 * server on a second thread.
 */
#include "support/server_fixture.hpp"

#include "application/events/event_bus.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "support/http_client.hpp"
#include "support/ws_client.hpp"

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace velkora::server::test {
namespace {

using velkora::test::HttpClient;
using velkora::testing::WsClient;
using velkora::testing::WsClientOptions;
using velkora::testing::WsFrame;

// Adds a running server, a cached login and a socket helper to the server fixture. GoogleTest
// builds a new object for each test, so neither the handle nor the token passes from one test to
// the next.
class NotificationsTest : public ServerFixture {
protected:
    void SetUp() override { handle_ = start(); }
    // Moving the handle out of the optional leaves it engaged. A test that stops the server itself
    // must therefore also call `handle_.reset()`, or this would stop a moved-from handle.
    void TearDown() override {
        if (handle_) stop(std::move(*handle_));
    }

    // A token of the administrator the server seeded (tokens must name a live account).
    std::string token() {
        // Logs in on first use only; later calls in the same test get the same token, even if they
        // open many sockets.
        if (token_.empty()) {
            const auto& admin = handle_->config().admin;
            HttpClient client(handle_->api_port());
            auto logged_in = client.post_json(
                "/api/v1/auth/login",
                nlohmann::json{{"username", admin.username}, {"password", admin.password}}.dump());
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in
            // a function that returns a string.
            EXPECT_EQ(logged_in.status, 200u) << logged_in.body;
            token_ = nlohmann::json::parse(logged_in.body)["data"]["token"].get<std::string>();
        }
        return token_;
    }

    // `query` is appended as it stands, so it must bring its own "?" and escaping. `authorization`
    // is the complete header value: "Bearer " and a token, or a bare API key. With `nullopt` no
    // credential is set in the options, and a refused upgrade comes back as the error string.
    std::expected<WsClient, std::string> listen(std::string query, std::optional<std::string> authorization) {
        WsClientOptions options;
        options.port = handle_->api_port();
        options.path = "/api/v1/notifications/ws" + query;
        options.authorization = std::move(authorization);
        return WsClient::connect(options);
    }

    // Waits until the bus has `n` subscribers (a socket subscribes before its welcome).
    void wait_for_subscribers(std::size_t n) {
        // Gives up silently after 500 rounds of 5 ms, about 2.5 s. A test that depends on the
        // number has to assert it afterwards.
        for (int i = 0; i < 500 && handle_->event_bus()->subscriber_count() < n; ++i) std::this_thread::sleep_for(5ms);
    }

    std::optional<ServerHandle> handle_;
    std::string token_;
};

TEST_F(NotificationsTest, WelcomeThenOnlyMatchingEventsFromARealStation) {
    // "%20" puts a space after the comma, so the filter has to cope with "heartbeat_received,
    // error". Errors are on the list on purpose: the error event published below can then be
    // dropped only for lacking a station.
    auto listener = listen("?charge_point_id=CP-1&event_types=heartbeat_received,%20error", "Bearer " + token());
    ASSERT_TRUE(listener.has_value()) << listener.error();
    auto welcome = listener->read();
    ASSERT_EQ(welcome.kind, WsFrame::Kind::text);
    // The text is compared as a whole, which also fixes the key order and shows the filter decoded
    // but otherwise unchanged, space included.
    EXPECT_EQ(welcome.data,
              R"({"filter":{"charge_point_id":"CP-1","event_types":"heartbeat_received, error"},)"
              R"("message":"Connected to notification stream","type":"connected"})");

    // Filtered out: another station, and an error that names no station.
    auto now = shared::utc_now();
    // Nothing waits for these two to be dropped. If either got through, it would be ahead of the
    // CP-1 heartbeat and the next read would return it instead.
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
    // Filters name the event in snake case, "heartbeat_received", while the message carries
    // "HeartbeatReceived".
    EXPECT_EQ(message["type"], "HeartbeatReceived");
    EXPECT_EQ(message["data"]["charge_point_id"], "CP-1");
    EXPECT_TRUE(message["id"].is_string());

    // A text frame from the client gets no answer; a ping gets its pong.
    EXPECT_TRUE(listener->send_text("hello"));
    EXPECT_TRUE(listener->send_ping());
    // The read has two uses: its timeout shows that no text came back, and it gives the pong time
    // to arrive, so the counter is checked only after it.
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
    // The same kind of event that the station filter drops in the test above; without a filter it
    // has to arrive.
    handle_->event_bus()->publish(app::ErrorEvent{std::nullopt, "internal", "boom", shared::utc_now()});
    auto event = listener->read();
    ASSERT_EQ(event.kind, WsFrame::Kind::text);
    EXPECT_EQ(nlohmann::json::parse(event.data)["type"], "Error");
}

TEST_F(NotificationsTest, BrowsersMayPassTheTokenInTheQuery) {
    auto listener = listen("?token=" + token() + "&event_types=", std::nullopt);
    ASSERT_TRUE(listener.has_value()) << listener.error();
    // An empty list is kept apart from a missing one: "" here, null when the parameter is absent.
    // The first lets nothing through, the second everything.
    EXPECT_EQ(nlohmann::json::parse(listener->read().data)["filter"]["event_types"], "");
    // An empty list passes nothing.
    handle_->event_bus()->publish(app::HeartbeatEvent{"CP-1", shared::utc_now()});
    EXPECT_EQ(listener->read(200ms).kind, WsFrame::Kind::timeout);
}

TEST_F(NotificationsTest, RefusedWithoutValidCredentials) {
    // With these headers the plain HTTP client sends a well-formed upgrade request, so a 401 can
    // only come from the credentials. Unlike the WebSocket helper, this client exposes the status
    // and body of the refusal.
    const velkora::test::HeaderList upgrade{{"connection", "Upgrade"},
                                            {"upgrade", "websocket"},
                                            {"sec-websocket-version", "13"},
                                            {"sec-websocket-key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    struct Case {
        std::string target;
        std::optional<std::string> authorization;
        std::string error;
    };
    // The last case differs from the second only in the token's form, yet it is refused as an API
    // key and not as a token.
    const std::vector<Case> cases{
        {"/api/v1/notifications/ws", std::nullopt, "Missing authentication token"},
        {"/api/v1/notifications/ws?token=not-a-jwt", std::nullopt, "Invalid authentication token"},
        {"/api/v1/notifications/ws", "Bearer not-a-jwt", "Invalid authentication token"},
        {"/api/v1/notifications/ws?token=vkocpp_unknown", std::nullopt, "Invalid API key"},
    };
    HttpClient client(handle_->api_port());
    for (const auto& c : cases) {
        // A fresh copy per case, so that the authorization header of one case does not leak into
        // the next.
        auto headers = upgrade;
        if (c.authorization) headers.emplace_back("authorization", *c.authorization);
        auto res = client.get(c.target, headers);
        EXPECT_EQ(res.status, 401u) << c.target;
        EXPECT_EQ(nlohmann::json::parse(res.body)["error"], c.error) << c.target;
        // The next case then starts on a new connection, whatever state the refused upgrade left
        // this one in.
        client.disconnect();
    }
    EXPECT_FALSE(listen("", std::nullopt).has_value());
    // A refused request must not leave a subscription behind on the bus.
    EXPECT_EQ(handle_->event_bus()->subscriber_count(), 0u);

    // Authenticated but not an upgrade, or a repeated filter key.
    auto bearer = velkora::test::HeaderList{{"authorization", "Bearer " + token()}};
    // The credential is valid here, so the missing upgrade headers give 400 and not 401.
    EXPECT_EQ(client.get("/api/v1/notifications/ws", bearer).status, 400u);
    auto headers = upgrade;
    headers.emplace_back("authorization", "Bearer " + token());
    // This request is a complete, authenticated upgrade; the repeated key is the only thing left
    // to refuse.
    auto repeated = client.get("/api/v1/notifications/ws?event_types=a&event_types=b", headers);
    EXPECT_EQ(repeated.status, 400u);
    EXPECT_TRUE(repeated.body.starts_with("Failed to deserialize query string: ")) << repeated.body;
}

// A socket is as good as its credential: disabling or deleting the account, or revoking the key,
// closes it with 1008 within a few credential checks; other sockets go on.
TEST_F(NotificationsTest, SocketClosedWhenItsCredentialStopsBeingValid) {
    HttpClient client(handle_->api_port());
    const velkora::test::HeaderList admin{{"authorization", "Bearer " + token()}};
    // Creates an operator with a login of its own and returns its id and ready-made header value.
    // Ending that account leaves the administrator, who issues the revoking requests, untouched.
    auto create_user = [&](const std::string& name) {
        auto created = client.post_json(
            "/api/v1/users",
            nlohmann::json{{"username", name}, {"email", name + "@example.com"}, {"password", "secret-pass"}, {"role", "operator"}}
                .dump(),
            admin);
        EXPECT_EQ(created.status, 201u) << created.body;
        auto logged_in = client.post_json("/api/v1/auth/login",
                                          nlohmann::json{{"username", name}, {"password", "secret-pass"}}.dump());
        EXPECT_EQ(logged_in.status, 200u) << logged_in.body;
        return std::pair{nlohmann::json::parse(created.body)["data"]["id"].get<std::string>(),
                         "Bearer " + nlohmann::json::parse(logged_in.body)["data"]["token"].get<std::string>()};
    };
    // `prepare` runs inside the loop, not while the table is built, so a credential is created
    // just before its socket is opened. The function it returns is kept until the socket has been
    // seen working.
    struct Case {
        std::string name;
        // Gives the socket's credential and what ends it.
        std::function<std::pair<std::string, std::function<void()>>()> prepare;
    };
    const std::vector<Case> cases{
        {"account disabled",
         [&] {
             auto [id, bearer] = create_user("live-disabled");
             // `id` is captured by value because it is a local of `prepare`, gone by the time this
             // runs; `client` and `admin` belong to the test and outlive the loop.
             return std::pair{bearer, std::function<void()>([&client, &admin, id] {
                                  EXPECT_EQ(client.put_json("/api/v1/users/" + id, R"({"is_active":false})", admin).status, 200u);
                              })};
         }},
        {"account deleted",
         [&] {
             auto [id, bearer] = create_user("live-deleted");
             return std::pair{bearer, std::function<void()>([&client, &admin, id] {
                                  EXPECT_EQ(client.del("/api/v1/users/" + id, admin).status, 200u);
                              })};
         }},
        {"API key revoked",
         [&] {
             auto created = client.post_json("/api/v1/api-keys", R"({"name":"live feed","scopes":["monitoring:read"]})", admin);
             EXPECT_EQ(created.status, 201u) << created.body;
             auto data = nlohmann::json::parse(created.body)["data"];
             const std::string id = data["api_key"]["id"];
             // An API key goes into the header bare, without the "Bearer " that the two account
             // cases carry.
             return std::pair{data["key"].get<std::string>(), std::function<void()>([&client, &admin, id] {
                                  EXPECT_EQ(client.del("/api/v1/api-keys/" + id, admin).status, 200u);
                              })};
         }},
    };

    // Uses the administrator's token, which no case revokes, to show that closing one socket
    // leaves others alone.
    auto bystander = listen("", "Bearer " + token());
    ASSERT_TRUE(bystander.has_value()) << bystander.error();
    ASSERT_EQ(bystander->read().kind, WsFrame::Kind::text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [credential, revoke] = c.prepare();
        auto listener = listen("", credential);
        ASSERT_TRUE(listener.has_value()) << listener.error();
        ASSERT_EQ(listener->read().kind, WsFrame::Kind::text);
        // Still streaming while the credential holds.
        handle_->event_bus()->publish(app::HeartbeatEvent{"CP-1", shared::utc_now()});
        EXPECT_EQ(listener->read().kind, WsFrame::Kind::text);
        // The bystander has to take its copy in each round. A skipped read would leave an old
        // heartbeat queued, and the last check of the test would be satisfied by that one.
        EXPECT_EQ(bystander->read().kind, WsFrame::Kind::text);

        revoke();
        // Events sent before the check noticed the change may still be queued, so text frames are
        // skipped until something else comes. A timeout also ends the loop and then fails the kind
        // check. Close code 1008 stands for a policy violation.
        auto closed = listener->read(5s);
        while (closed.kind == WsFrame::Kind::text) closed = listener->read(5s);
        EXPECT_EQ(closed.kind, WsFrame::Kind::closed);
        EXPECT_EQ(closed.close_code, 1008);
    }
    handle_->event_bus()->publish(app::HeartbeatEvent{"CP-1", shared::utc_now()});
    EXPECT_EQ(bystander->read().kind, WsFrame::Kind::text);
}

// The periodic check holds a scoped key to the socket's own route scope: keys holding
// "monitoring:read", "monitoring:write" or "admin" stay connected (in the header or as `?token=`)
// through several checks, and are still closed once their key is revoked, expires or loses its
// owner.
TEST_F(NotificationsTest, ScopedKeysStayConnectedUntilTheirKeyEnds) {
    HttpClient client(handle_->api_port());
    const velkora::test::HeaderList admin{{"authorization", "Bearer " + token()}};
    // `as` decides who owns the key, which matters for the case where the owner is disabled and
    // the key itself is not touched.
    auto create_key = [&](const velkora::test::HeaderList& as, const std::string& scope) {
        auto created = client.post_json("/api/v1/api-keys", nlohmann::json{{"name", "live " + scope}, {"scopes", {scope}}}.dump(), as);
        EXPECT_EQ(created.status, 201u) << created.body;
        auto data = nlohmann::json::parse(created.body)["data"];
        return std::pair{data["api_key"]["id"].get<std::string>(), data["key"].get<std::string>()};
    };
    // A second administrator owns the "admin" key, so that disabling the owner can end it.
    auto owner = client.post_json("/api/v1/users",
                                  R"({"username":"key-owner","email":"key-owner@example.com","password":"secret-pass","role":"admin"})",
                                  admin);
    ASSERT_EQ(owner.status, 201u) << owner.body;
    const std::string owner_id = nlohmann::json::parse(owner.body)["data"]["id"];
    auto owner_login = client.post_json("/api/v1/auth/login", R"({"username":"key-owner","password":"secret-pass"})");
    ASSERT_EQ(owner_login.status, 200u) << owner_login.body;
    const velkora::test::HeaderList owner_auth{
        {"authorization", "Bearer " + nlohmann::json::parse(owner_login.body)["data"]["token"].get<std::string>()}};

    // `end` receives the key id because ids are known only once the keys exist; the case that
    // disables the owner ignores it.
    struct Case {
        std::string name;
        std::string key_id;
        std::string key;
        std::function<void(const std::string& key_id)> end;
    };
    std::vector<Case> cases;
    auto add = [&](std::string name, std::pair<std::string, std::string> key, std::function<void(const std::string&)> end) {
        cases.push_back({std::move(name), std::move(key.first), std::move(key.second), std::move(end)});
    };
    add("monitoring:read, revoked", create_key(admin, "monitoring:read"),
        [&](const std::string& id) { EXPECT_EQ(client.del("/api/v1/api-keys/" + id, admin).status, 200u); });
    add("monitoring:write, expired", create_key(admin, "monitoring:write"), [&](const std::string& id) {
        query([&](SQLite::Database& db) {
            // Setting the expiry to the creation time puts it in the past. The row is changed
            // behind the running server's back, so the socket closes only if the periodic check
            // looks at the stored expiry again.
            SQLite::Statement expire(db, "UPDATE api_keys SET expires_at = created_at WHERE id = ?");
            expire.bind(1, id);
            // One changed row proves that the id matched; with zero the key would live on and the
            // failure would show up much later, at the close check.
            EXPECT_EQ(expire.exec(), 1);
        });
    });
    add("admin, owner disabled", create_key(owner_auth, "admin"), [&](const std::string&) {
        EXPECT_EQ(client.put_json("/api/v1/users/" + owner_id, R"({"is_active":false})", admin).status, 200u);
    });

    struct Socket {
        // Points into `cases`, which is complete before the first socket is opened. Adding a case
        // after that could reallocate the vector and leave these pointers dangling.
        const Case* key;
        std::string transport;
        WsClient client;
    };
    std::vector<Socket> sockets;
    for (const auto& c : cases) {
        // Three keys over two transports give six sockets, so a check that handles only one way of
        // passing the key is noticed.
        for (bool in_query : {false, true}) {
            auto listener = in_query ? listen("?token=" + c.key, std::nullopt) : listen("", c.key);
            ASSERT_TRUE(listener.has_value()) << c.name << ": " << listener.error();
            ASSERT_EQ(listener->read().kind, WsFrame::Kind::text) << c.name;
            sockets.push_back({&c, in_query ? "query" : "header", std::move(*listener)});
        }
    }
    // Well past several checks (one a second), every socket still streams.
    std::this_thread::sleep_for(3500ms);
    handle_->event_bus()->publish(app::HeartbeatEvent{"CP-1", shared::utc_now()});
    for (auto& socket : sockets) {
        auto event = socket.client.read();
        EXPECT_EQ(event.kind, WsFrame::Kind::text)
            << socket.key->name << " (" << socket.transport << "): closed " << event.close_code << " " << event.close_reason;
    }

    // The keys are all ended before any socket is read, so the waits for the next check overlap
    // instead of adding up.
    for (const auto& c : cases) c.end(c.key_id);
    for (auto& socket : sockets) {
        SCOPED_TRACE(socket.key->name + " (" + socket.transport + ")");
        auto closed = socket.client.read(5s);
        while (closed.kind == WsFrame::Kind::text) closed = socket.client.read(5s);
        EXPECT_EQ(closed.kind, WsFrame::Kind::closed);
        EXPECT_EQ(closed.close_code, 1008);
        EXPECT_EQ(closed.close_reason, "Authentication no longer valid");
    }
}

TEST_F(NotificationsTest, StopClosesOpenSockets) {
    auto listener = listen("", "Bearer " + token());
    ASSERT_TRUE(listener.has_value()) << listener.error();
    ASSERT_EQ(listener->read().kind, WsFrame::Kind::text);
    wait_for_subscribers(1);

    log::Capture capture;
    const auto began = std::chrono::steady_clock::now();
    // The stop waits for the client to answer its close frame, and that answer is sent by the read
    // below. On a single thread the two would wait for each other until a timeout.
    auto stopped = std::async(std::launch::async, [&] { stop(std::move(*handle_)); });
    auto closed = listener->read(3s);  // reading answers the close frame
    // Joins the stop before the handle is reset, since the other thread is still moving from
    // `handle_` until then.
    stopped.get();
    handle_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);  // neither the close timeout nor the drain bound
    EXPECT_EQ(closed.kind, WsFrame::Kind::closed);
    // 1001 means "going away", which tells a client that the server is leaving, unlike the 1008 of
    // a lost credential.
    EXPECT_EQ(closed.close_code, 1001);
    EXPECT_TRUE(capture.contains("Notification WebSocket client disconnected"));
    EXPECT_FALSE(capture.contains("still running"));
}

// Many sockets open at the stop, events still being published to them: each one gets its own
// close frame, after whatever events were under way, and none is left for the drain bound.
TEST_F(NotificationsTest, StopSendsEveryOpenSocketItsCloseFrame) {
    constexpr int kSockets = 16;
    std::vector<WsClient> listeners;
    for (int i = 0; i < kSockets; ++i) {
        // Half pass the token in the header, half in the query as browsers do.
        auto listener = i % 2 == 0 ? listen("", "Bearer " + token()) : listen("?token=" + token(), std::nullopt);
        ASSERT_TRUE(listener.has_value()) << i << ": " << listener.error();
        ASSERT_EQ(listener->read(10s).kind, WsFrame::Kind::text) << i;  // the welcome
        listeners.push_back(std::move(*listener));
    }
    wait_for_subscribers(kSockets);
    // `wait_for_subscribers` does not report a timeout, so the number is asserted here; with fewer
    // sockets the test would prove less than it claims.
    ASSERT_EQ(handle_->event_bus()->subscriber_count(), static_cast<std::size_t>(kSockets));

    // Taken from the handle before the stop moves it away: the publisher and the last assertion
    // use the bus after `handle_` is empty.
    auto bus = handle_->event_bus();
    std::atomic<bool> publishing{true};
    // No ASSERT may stand between here and the join. Its early return would destroy a joinable
    // thread, which terminates the process.
    std::thread publisher([&] {
        while (publishing) {
            bus->publish(app::HeartbeatEvent{.charge_point_id = "CP-STOP", .timestamp = shared::utc_now()});
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(50ms);  // events in flight to every socket

    log::Capture capture;
    auto stopped = std::async(std::launch::async, [&] { stop(std::move(*handle_)); });
    // Each client is read in turn; reading answers its close frame.
    std::vector<WsFrame> ends;
    for (auto& listener : listeners) {
        // The sockets are read one after another, so the last one gets no answer to its close
        // until the fifteen before it have finished. The frames are only collected here and judged
        // after the threads have ended.
        auto end = listener.read(10s);
        while (end.kind == WsFrame::Kind::text) end = listener.read(10s);
        ends.push_back(std::move(end));
    }
    stopped.get();
    handle_.reset();
    // Publishing goes on until the stop has returned, so the shutdown runs under load from
    // beginning to end. The flag must be cleared before the join, which would otherwise never
    // return.
    publishing = false;
    publisher.join();

    for (int i = 0; i < kSockets; ++i) {
        EXPECT_EQ(ends[i].kind, WsFrame::Kind::closed) << "socket " << i << ": " << ends[i].data;
        EXPECT_EQ(ends[i].close_code, 1001) << "socket " << i;
    }
    const auto records = capture.records();
    // Exactly sixteen lines: a missing one is a socket that was never wound up, an extra one a
    // socket wound up twice.
    EXPECT_EQ(std::ranges::count_if(records,
                                    [](const auto& r) {
                                        return r.message.find("Notification WebSocket client disconnected") !=
                                               std::string::npos;
                                    }),
              kSockets);
    EXPECT_FALSE(capture.contains("still running"));
    EXPECT_EQ(bus->subscriber_count(), 0u);
}

// A client that stopped reading holds a frame half-written when the server stops: the close does
// not queue behind it for the write timeout, the connection is cut after a short wait.
TEST_F(NotificationsTest, StopCutsAClientThatDoesNotRead) {
    auto listener = listen("", "Bearer " + token());
    ASSERT_TRUE(listener.has_value()) << listener.error();
    ASSERT_EQ(listener->read().kind, WsFrame::Kind::text);
    wait_for_subscribers(1);

    // Far more than the socket buffers on both sides hold; the client reads none of it.
    const std::string big(64 * 1024, 'x');
    // 400 events of 64 KiB come to about 25 MiB. The short pause after every twentieth event
    // leaves the server time to write, so that the connection really fills up.
    for (int i = 0; i < 400; ++i) {
        handle_->event_bus()->publish(app::HeartbeatEvent{.charge_point_id = big, .timestamp = shared::utc_now()});
        if (i % 20 == 0) std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(200ms);

    log::Capture capture;
    const auto began = std::chrono::steady_clock::now();
    // Called on this thread, unlike in the two tests above, because here the client must not read
    // and so never answers the close.
    stop(std::move(*handle_));
    handle_.reset();
    // The limit lies below the write timeout, so a stop that waited for the stuck frame to time
    // out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);  // well under the 5 s write timeout
    EXPECT_TRUE(capture.contains("Notification WebSocket client disconnected"));
    EXPECT_FALSE(capture.contains("still running"));
}

}  // namespace
}  // namespace velkora::server::test
