/*
 * Runs the HTTP stack end to end over loopback sockets and checks what a client sees: status,
 * headers, body, and when the connection closes. A Fixture builds a small router, and its start()
 * wraps that in the API service with origins, a rate limit and a metrics registry, then hosts it
 * in a test server. Tests talk to it through HttpClient, or through raw socket helpers when they
 * need malformed bytes or a silent peer. Route handlers and the service point back into the
 * Fixture, so it has to be declared before the server and destroyed after it.
 */
#include "shared/metrics/metrics.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/health/health.hpp"
#include "interfaces/http/modules/metrics/http_metrics.hpp"
#include "interfaces/http/router/api_stack.hpp"
#include "interfaces/http/server/upgrade.hpp"
#include "shared/json/read.hpp"
#include "shared/logging/log.hpp"
#include "support/http_client.hpp"
#include "support/http_test_server.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

namespace h = velkora::http;
namespace m = velkora::shared::metrics;
using velkora::test::HttpClient;
using velkora::test::TestHttpServer;
using namespace std::chrono_literals;

namespace {

using Awaitable = boost::asio::awaitable<h::Response>;

struct Echo {
    std::string name;
    // Reports a bad body as a value instead of throwing. A missing "name" returns the reader's
    // error unchanged, while a value of the wrong type gets the field name attached with in_field,
    // so the caller can tell which member failed.
    static std::expected<Echo, velkora::shared::json::Error> from_json(const velkora::shared::json::Value& j) {
        const auto& r = velkora::shared::json::kStrictReader;
        auto member = r.required(j, "name");
        if (!member) return std::unexpected(member.error());
        auto name = r.string(*member);
        if (!name) return std::unexpected(std::move(name.error().in_field("name")));
        return Echo{std::move(*name)};
    }
    // An empty list means the value is valid. Each failure lists the field, a rule code and a
    // message, in that order.
    std::vector<h::ValidationFailure> validate() const {
        if (name.empty()) return {{"name", "length", "name must not be empty"}};
        return {};
    }
};
// Supplies the data part of the success envelope, so a name of cp comes back as {"name":"cp"}
// inside it.
void to_json(h::Json& j, const Echo& e) { j = h::Json{{"name", e.name}}; }

h::Handler text(std::string body) {
    // The body is copied into the lambda, but a coroutine lambda reads its captures from the
    // lambda object and not from its own frame. The stored handler therefore has to outlive every
    // awaitable it returns.
    return [body](h::Request&) -> Awaitable { co_return h::Response::text(200, body); };
}

// Holds the state that tests change or inspect while the server runs. Some routes capture this and
// the service receives the address of registry, so a Fixture must not be moved or destroyed while
// its server is alive.
struct Fixture {
    // Atomic because a test flips it between requests while the running server reads it in the
    // health probe.
    std::atomic<bool> database_up{true};
    // Counts entries into the /slow handler. The handler holds its own shared reference, so the
    // counter stays valid independently of the Fixture.
    std::shared_ptr<std::atomic<int>> slow_arrived = std::make_shared<std::atomic<int>>(0);
    m::Registry registry;
    h::MetricsState metrics_state{&registry};

    h::Router router() {
        h::Router r;
        // Overlaps with /items/{id} on purpose, so the routing test can show that a literal
        // segment wins whatever a parameter could also match.
        r.get("/items/special", text("special"));
        // Dereferencing the parameter without a check relies on the pattern: the handler runs only
        // for a path that matched, and that match supplied id.
        r.get("/items/{id}", [](h::Request& req) -> Awaitable { co_return h::Response::text(200, "item " + std::string(*req.param("id"))); });
        r.del("/items/{id}", [](h::Request&) -> Awaitable { co_return h::Response::empty(204); });
        r.get("/items/{id}/parts/{part}", [](h::Request& req) -> Awaitable {
            co_return h::Response::text(200, std::string(*req.param("id")) + "/" + std::string(*req.param("part")));
        });
        // Registered for POST alone. A GET on this path must give 405 instead of falling back to
        // /items/{id} with the id reset-all.
        r.post("/items/reset-all", text("reset"));
        r.get("/files/{*path}", [](h::Request& req) -> Awaitable { co_return h::Response::text(200, std::string(*req.param("path"))); });
        r.post("/echo", [](h::Request& req) -> Awaitable {
            auto body = h::read_json<Echo>(req);
            // The error side of read_json is already a complete response, so it is returned as it
            // stands, including its status, for instance 413 for an oversized body.
            if (!body) co_return std::move(body.error());
            co_return h::ApiResponse<Echo>::success(*body).into_response(201);
        });
        r.post("/validated", [](h::Request& req) -> Awaitable {
            // Differs from /echo in how failures look: an oversized body comes back here as a 400
            // with a JSON envelope, not as a plain-text 413.
            auto body = h::read_validated_json<Echo>(req);
            if (!body) co_return std::move(body.error());
            co_return h::ApiResponse<Echo>::success(*body).into_response(201);
        });
        r.post("/ignore-body", text("ignored"));
        r.get("/slow", [arrived = slow_arrived](h::Request&) -> Awaitable {
            // Counted before the wait, so a test that sees 1 knows the request is inside the
            // handler and still has about 300 ms to run.
            ++*arrived;
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 300ms);
            co_await timer.async_wait(boost::asio::use_awaitable);
            co_return h::Response::text(200, "slow done");
        });
        r.get("/ws", [](h::Request& req) -> Awaitable {
            // A plain GET gets 400. Only a request carrying a WebSocket upgrade receives the 101
            // and the callback that takes over the stream.
            if (!req.websocket_upgrade) co_return h::Response::empty(400);
            h::Response res = h::Response::empty(101);
            // Runs on the upgraded stream: accepts the WebSocket, echoes one message as text and
            // returns, which ends the session. The buffer lives in the coroutine frame, so it
            // stays valid until the asynchronous write has finished.
            res.upgrade = [](h::UpgradedStream& up) -> boost::asio::awaitable<void> {
                auto ws = co_await up.accept_websocket();
                boost::beast::flat_buffer buffer;
                co_await ws.async_read(buffer, boost::asio::use_awaitable);
                ws.text(true);
                co_await ws.async_write(buffer.data(), boost::asio::use_awaitable);
            };
            co_return res;
        });
        h::HealthState health;
        health.connected_charge_points = [] { return std::size_t{2}; };
        health.database_probe = [this]() -> boost::asio::awaitable<bool> { co_return database_up.load(); };
        // The state is held through a shared pointer because health_check receives a reference to
        // it. Copies of the handler share one state, which lives as long as any copy does.
        r.get("/health", [health = std::make_shared<const h::HealthState>(std::move(health))](h::Request& req) {
            return h::health_check(*health, req);
        });
        r.get("/metrics", [this](h::Request& req) { return h::prometheus_metrics(metrics_state, req); });
        return r;
    }

    // The defaults keep the limiter and CORS out of the way: 1000 requests a minute is far more
    // than a test sends, and any origin is accepted. Tests of those features pass their own
    // values.
    std::unique_ptr<TestHttpServer> start(std::vector<std::string> origins = {"*"}, std::uint32_t per_minute = 1000,
                                          h::ServerOptions options = {}) {
        return std::make_unique<TestHttpServer>(h::make_api_service(router(), {std::move(origins), per_minute, &registry}),
                                                options);
    }
};

// A raw TCP exchange: sends `request`, then reads until the server closes or `timeout` passes.
std::string raw_exchange(std::uint16_t port, std::string_view request, std::chrono::milliseconds timeout = 3s) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(socket, boost::asio::buffer(request));
    std::string answer;
    std::array<char, 4096> chunk{};
    boost::asio::steady_timer deadline(io, timeout);
    // A cancelled wait arrives with an error and is ignored. On a real timeout the socket is
    // closed, which makes the pending read finish with an error and so ends the loop.
    deadline.async_wait([&](boost::system::error_code ec) {
        if (!ec) socket.close();
    });
    // Each completed read starts the next one through this function object, which the handlers
    // capture by reference. It therefore has to stay alive until io.run() returns.
    std::function<void()> read_more = [&] {
        socket.async_read_some(boost::asio::buffer(chunk), [&](boost::system::error_code ec, std::size_t n) {
            // Appended before the error check so that bytes delivered together with an error are
            // kept; with none, n is 0 and nothing is added.
            answer.append(chunk.data(), n);
            if (ec) {
                // Without this, io.run() would keep waiting for the timer after the server has
                // closed, and each exchange would last the full timeout.
                deadline.cancel();
                return;
            }
            read_more();
        });
    };
    read_more();
    io.run();
    return answer;
}

// Connects, sends `request` (possibly nothing) and tells whether the server closed the socket
// without a byte of answer within `timeout`.
bool closed_without_answer(std::uint16_t port, std::string_view request, std::chrono::milliseconds timeout) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    // A refused connection counts as closed without an answer.
    if (ec) return true;
    if (!request.empty()) boost::asio::write(socket, boost::asio::buffer(request), ec);
    char byte;
    std::size_t got = 0;
    bool done = false;
    socket.async_read_some(boost::asio::buffer(&byte, 1), [&](boost::system::error_code e, std::size_t n) {
        ec = e;
        got = n;
        done = true;
    });
    // Returns as soon as the read completes, because no work is left, so callers can also measure
    // how quickly the server closed. If the timeout passes first, done stays false and the result
    // is false.
    io.run_for(timeout);
    return done && got == 0 && ec;
}

// The JSON around the value takes 11 bytes, 9 before it and 2 after, so the body is kBodyLimit +
// 11 bytes long and over the limit.
std::string big_body() { return "{\"name\":\"" + std::string(h::kBodyLimit, 'x') + "\"}"; }

}  // namespace

TEST(HttpServer, RoutingRules) {
    Fixture f;
    auto server = f.start();
    HttpClient client(server->port());
    struct Case {
        std::string method;
        std::string target;
        unsigned status;
        std::string body;
        std::string allow;
    };
    // Besides plain matches, the table fixes some finer rules: %20 is decoded and the query string
    // dropped before id is read, {*path} keeps its slashes, an empty id does not match, and a 405
    // lists the allowed methods in alphabetical order.
    std::vector<Case> cases{
        {"GET", "/items/special", 200, "special", ""},  // the literal beats {id}
        {"GET", "/items/42", 200, "item 42", ""},
        {"GET", "/items/a%20b?x=1", 200, "item a b", ""},
        {"GET", "/items/7/parts/9", 200, "7/9", ""},
        {"GET", "/files/css/site.css", 200, "css/site.css", ""},
        {"DELETE", "/items/42", 204, "", ""},
        {"GET", "/items/reset-all", 405, "", "POST"},  // not an item lookup
        {"PUT", "/items/42", 405, "", "DELETE,GET"},
        {"GET", "/no/such/path", 404, "", ""},
        {"GET", "/items", 404, "", ""},
        {"GET", "/items/", 404, "", ""},
    };
    for (auto& tc : cases) {
        auto res = client.request(tc.method, tc.target);
        EXPECT_EQ(res.status, tc.status) << tc.method << " " << tc.target;
        EXPECT_EQ(res.body, tc.body) << tc.method << " " << tc.target;
        if (!tc.allow.empty()) {
            EXPECT_EQ(res.header("allow"), tc.allow) << tc.target;
        }
        EXPECT_TRUE(res.header("x-request-id")) << tc.target;
    }
    EXPECT_EQ(client.connections_opened(), 1);  // keep-alive across all of them
}

TEST(HttpServer, RequestIdReusedOrGenerated) {
    Fixture f;
    auto server = f.start();
    HttpClient client(server->port());
    // Matches a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

    EXPECT_EQ(client.get("/items/1", {{"x-request-id", "abc-123"}}).header("x-request-id"), "abc-123");
    // An empty id that the client sent still counts as present and is echoed, not replaced.
    EXPECT_EQ(client.get("/items/1", {{"x-request-id", ""}}).header("x-request-id"), "");
    auto a = *client.get("/items/1").header("x-request-id");
    auto b = *client.get("/nope").header("x-request-id");
    EXPECT_TRUE(std::regex_match(a, uuid)) << a;
    EXPECT_TRUE(std::regex_match(b, uuid)) << b;
    EXPECT_NE(a, b);
    // The value contains the bytes C3 A9, which are outside ASCII, so the server generates an id
    // instead of echoing it.
    auto replaced = *client.get("/items/1", {{"x-request-id", "caf\xC3\xA9"}}).header("x-request-id");
    EXPECT_TRUE(std::regex_match(replaced, uuid)) << replaced;
}

TEST(HttpServer, TraceLinesCarryTheRequestId) {
    // Created before the server starts, so it is already capturing when the request is logged.
    velkora::log::Capture capture;
    Fixture f;
    auto server = f.start();
    HttpClient(server->port()).get("/items/1", {{"x-request-id", "abc-123"}});
    EXPECT_TRUE(capture.contains("finished processing request request_id=abc-123 method=GET uri=/items/1 status=200"));
}

TEST(HttpServer, BodyLimit) {
    Fixture f;
    auto server = f.start();
    HttpClient client(server->port());
    auto plain = client.post_json("/echo", big_body());
    EXPECT_EQ(plain.status, 413u);
    EXPECT_EQ(plain.body, "Failed to buffer the request body: length limit exceeded");
    auto validated = client.post_json("/validated", big_body());
    EXPECT_EQ(validated.status, 400u);
    EXPECT_EQ(validated.body,
              R"({"success":false,"data":null,"error":"Invalid JSON: Failed to buffer the request body: length limit exceeded"})");
    // The limit applies when a handler reads the body, not on arrival, so a route that never reads
    // it still answers 200.
    EXPECT_EQ(client.post_json("/ignore-body", big_body()).status, 200u);  // a handler that reads no body
    auto small = client.post_json("/echo", R"({"name":"cp"})");
    EXPECT_EQ(small.status, 201u);
    EXPECT_EQ(small.body, R"({"success":true,"data":{"name":"cp"}})");
    // With 11 bytes of JSON around it, this value makes the body exactly kBodyLimit bytes long,
    // which shows that the limit is inclusive.
    EXPECT_EQ(client.post_json("/echo", "{\"name\":\"" + std::string(h::kBodyLimit - 11, 'y') + "\"}").status, 201u);
}

TEST(HttpServer, MalformedChunkedBodiesAreAnswered400) {
    Fixture f;
    auto server = f.start();
    const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n";
    // Four ways to break the framing: a size that is not hexadecimal, a signed size, data running
    // past its declared 2 bytes where a line break is due, and a size with too many hex digits for
    // 64 bits.
    for (std::string chunks : {"zz\r\n{}\r\n0\r\n\r\n", "-2\r\n{}\r\n0\r\n\r\n",
                               "2\r\n{}XX0\r\n\r\n", "ffffffffffffffffff\r\n{}\r\n"}) {
        const auto answer = raw_exchange(server->port(), head + chunks);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << chunks << " -> " << answer;
    }
    // A well-formed chunked body still works.
    const auto ok = raw_exchange(server->port(), head + "d\r\n{\"name\":\"cp\"}\r\n0\r\n\r\n", 500ms);
    EXPECT_TRUE(ok.starts_with("HTTP/1.1 201 Created\r\n")) << ok;
}

// Idle sockets from one address cannot use up the process's descriptors: beyond the cap a new
// connection is closed at once, and a connection that sends no request head is dropped early.
TEST(HttpServer, CapsConnectionsPerAddressAndDropsSilentOnes) {
    Fixture f;
    h::ServerOptions options;
    options.connections_per_ip = 3;
    // Long enough that a client sending its head at once is never cut off on a loaded machine.
    options.header_timeout = 1500ms;
    // Far longer than the test, so a silent connection that closes within seconds can only have
    // hit the head deadline.
    options.idle_timeout = 60s;
    auto server = f.start({"*"}, 1000, options);

    std::vector<std::unique_ptr<HttpClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<HttpClient>(server->port()));
        EXPECT_EQ(held.back()->get("/items/1").status, 200u);  // kept alive, idle from here on
    }
    // Three connections are held, so this fourth one exceeds the cap. It sends a complete request,
    // so an admitted connection would have produced an answer and failed the check.
    EXPECT_TRUE(closed_without_answer(server->port(), "GET /items/9 HTTP/1.1\r\nHost: x\r\n\r\n", 2000ms));
    // Gives back one of the three slots, after which a new connection should be admitted.
    held.pop_back();
    bool admitted = false;
    for (int i = 0; i < 100 && !admitted; ++i) {
        try {
            admitted = HttpClient(server->port()).get("/items/2").status == 200u;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(10ms);  // the closed slot is freed asynchronously
        }
    }
    EXPECT_TRUE(admitted);
    // Releases the other slots, so the next check is about the head deadline and not the cap.
    held.clear();

    // A silent connection is closed once the head deadline passes, long before the idle timeout.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(closed_without_answer(server->port(), "", 5000ms));
    // The deadline is 1.5 s and the helper waits up to 5 s, so finishing under 4 s shows that the
    // server closed the socket well before the helper gave up.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST(HttpServer, RateLimitAfterTheBurst) {
    Fixture f;
    auto server = f.start({"*"}, 5);  // burst 5, one back every 12 s
    HttpClient client(server->port());
    for (int i = 0; i < 5; ++i) {
        // The third request goes to an unknown path, showing that a 404 also uses up a token: the
        // remaining count still falls 4, 3, 2, 1, 0.
        auto res = client.get(i == 2 ? "/no/such/path" : "/items/1");
        EXPECT_EQ(res.header("x-ratelimit-limit"), "5");
        EXPECT_EQ(res.header("x-ratelimit-remaining"), std::to_string(4 - i));
        EXPECT_TRUE(res.header("x-request-id"));
    }
    auto limited = client.get("/items/1");
    EXPECT_EQ(limited.status, 429u);
    auto after = limited.header("x-ratelimit-after");
    ASSERT_TRUE(after);
    EXPECT_TRUE(*after == "11" || *after == "10") << *after;  // 12 s minus the time the test took
    EXPECT_EQ(limited.header("retry-after"), after);
    EXPECT_EQ(limited.body, "Too Many Requests! Wait for " + *after + "s");
    EXPECT_TRUE(limited.header("x-request-id"));
    // The rejected request is still counted under its route pattern, so limited traffic shows up
    // in the metrics per route.
    EXPECT_EQ(f.registry.counter_value("http_requests_total", {{"method", "GET"}, {"path", "/items/{id}"}, {"status", "429"}}), 1);
}

TEST(HttpServer, CorsOriginsAndPreflight) {
    Fixture f;
    // One request a minute: if a preflight used a token, the GET after the loop would get 429
    // instead of 200.
    auto server = f.start({"http://ok.example"}, 1);
    HttpClient client(server->port());
    for (int i = 0; i < 3; ++i) {  // preflights are answered before the limiter and the handler
        auto pre = client.request("OPTIONS", "/items/1", {}, {{"origin", "http://ok.example"}, {"access-control-request-method", "DELETE"}});
        EXPECT_EQ(pre.status, 200u);
        EXPECT_EQ(pre.body, "");
        EXPECT_EQ(pre.header("access-control-allow-origin"), "http://ok.example");
        EXPECT_EQ(pre.header("access-control-allow-methods"), "*");
        EXPECT_EQ(pre.header("access-control-allow-headers"), "*");
    }
    auto allowed = client.get("/items/1", {{"origin", "http://ok.example"}});
    EXPECT_EQ(allowed.status, 200u);
    EXPECT_EQ(allowed.header("access-control-allow-origin"), "http://ok.example");

    Fixture g;
    auto other_server = g.start({"http://ok.example"});
    // An origin that is not on the list is still served; only the allow header is left out, and it
    // is the browser that then withholds the response from the page.
    auto other = HttpClient(other_server->port()).get("/items/1", {{"origin", "http://evil.example"}});
    EXPECT_EQ(other.status, 200u);
    EXPECT_FALSE(other.header("access-control-allow-origin"));

    Fixture any;
    // Spaces around the wildcard are ignored, and the answer is a literal * instead of the
    // caller's origin.
    auto any_server = any.start({" * "});
    EXPECT_EQ(HttpClient(any_server->port()).get("/items/1", {{"origin", "http://x"}}).header("access-control-allow-origin"), "*");
}

TEST(HttpServer, MetricsExpositionCountsRequests) {
    Fixture f;
    auto server = f.start();
    HttpClient client(server->port());
    client.get("/items/CP-1");
    client.get("/items/CP-2");
    client.get("/no/such/path");
    client.get("/another/unknown");
    client.request("OPTIONS", "/items/1");
    auto res = client.get("/metrics");
    EXPECT_EQ(res.status, 200u);
    EXPECT_EQ(res.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");

    // Every line is a comment or a sample: name, optional labels, value.
    std::regex sample(R"re(^[a-zA-Z_:][a-zA-Z0-9_:]*(\{[a-zA-Z_][a-zA-Z0-9_]*="(\\.|[^"\\])*"(,[a-zA-Z_][a-zA-Z0-9_]*="(\\.|[^"\\])*")*\})? -?([0-9.e+-]+|\+Inf|NaN)$)re");
    // Label values may contain escaped quotes and backslashes, so the pattern accepts a backslash
    // plus any character, or anything except a quote or backslash.
    std::istringstream lines(res.body);
    std::string line;
    int samples = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
        EXPECT_TRUE(std::regex_match(line, sample)) << line;
        ++samples;
    }
    // Guards against an empty exposition, which would pass the loop without checking a single
    // line.
    EXPECT_GT(samples, 0);
    // CP-1 and CP-2 fall under one series because the label is the route pattern, not the path;
    // the two unknown paths likewise share the label unmatched.
    EXPECT_NE(res.body.find(R"(http_requests_total{method="GET",path="/items/{id}",status="200"} 2)"), std::string::npos) << res.body;
    EXPECT_NE(res.body.find(R"(http_requests_total{method="GET",path="unmatched",status="404"} 2)"), std::string::npos);
    EXPECT_NE(res.body.find(R"(http_requests_total{method="OPTIONS",path="/items/{id}",status="200"} 1)"), std::string::npos);
    // The duration count is 2 and not 3 because the OPTIONS request to the same route belongs to a
    // different method label.
    EXPECT_NE(res.body.find(R"(http_request_duration_seconds_count{method="GET",path="/items/{id}"} 2)"), std::string::npos);
    EXPECT_EQ(res.body.find("/no/such/path"), std::string::npos);  // raw unmatched paths never become labels
}

TEST(HttpServer, HealthOkAndDegraded) {
    Fixture f;
    auto server = f.start();
    HttpClient client(server->port());
    auto ok = client.get("/health");
    EXPECT_EQ(ok.status, 200u);
    EXPECT_EQ(ok.header("content-type"), "application/json");
    // The whole body is compared, so member order matters too. The 2 comes from the fixture's
    // callback, and the zeros hold because the server has just started and the probe returns at
    // once.
    EXPECT_EQ(ok.body,
              R"({"status":"ok","version":"0.1.0","uptime_seconds":0,"database":{"status":"ok","latency_ms":0},"connected_charge_points":2})");
    // The next request sees this without a restart because the probe runs per request. The status
    // becomes 503 and latency_ms turns to null instead of a number.
    f.database_up = false;
    auto degraded = client.get("/health");
    EXPECT_EQ(degraded.status, 503u);
    EXPECT_EQ(degraded.body,
              R"({"status":"degraded","version":"0.1.0","uptime_seconds":0,"database":{"status":"error","latency_ms":null},"connected_charge_points":2})");
}

TEST(HttpServer, WebSocketRouteTakesOverTheConnection) {
    Fixture f;
    auto server = f.start();
    namespace beast = boost::beast;
    boost::asio::io_context io;
    beast::websocket::stream<beast::tcp_stream> ws(io);
    beast::get_lowest_layer(ws).expires_after(5s);
    beast::get_lowest_layer(ws).connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server->port()));
    beast::websocket::response_type handshake;
    ws.handshake(handshake, "127.0.0.1", "/ws");
    EXPECT_EQ(handshake.result_int(), 101u);
    // The 101 response carries a request id like any other, so the upgrade passes through the same
    // layers as ordinary requests.
    EXPECT_FALSE(handshake["x-request-id"].empty());
    ws.write(boost::asio::buffer(std::string("ping")));
    beast::flat_buffer buffer;
    ws.read(buffer);
    EXPECT_EQ(beast::buffers_to_string(buffer.data()), "ping");
    EXPECT_EQ(f.registry.counter_value("http_requests_total", {{"method", "GET"}, {"path", "/ws"}, {"status", "101"}}), 1);
    EXPECT_EQ(HttpClient(server->port()).get("/ws").status, 400u);  // not an upgrade request
}

TEST(HttpServer, GracefulStopFinishesRequestsInFlight) {
    Fixture f;
    auto server = f.start();
    HttpClient idle(server->port());
    EXPECT_EQ(idle.get("/items/1").status, 200u);  // an idle keep-alive connection stays open

    // Runs on its own thread because the request blocks for the handler's 300 ms while this thread
    // stops the server.
    auto slow = std::async(std::launch::async, [port = server->port()] { return HttpClient(port).get("/slow"); });
    // Stop only once the slow request is in its handler (a loaded machine may take long to connect).
    for (int i = 0; i < 1000 && f.slow_arrived->load() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(f.slow_arrived->load(), 1);
    // Must return within 5 s even though the idle client still holds its connection, so stopping
    // cannot depend on idle peers leaving by themselves.
    EXPECT_TRUE(server->stop_and_wait(5s));
    auto res = slow.get();
    EXPECT_EQ(res.status, 200u);
    EXPECT_EQ(res.body, "slow done");
    // The answer finished during shutdown tells the client not to reuse the connection.
    EXPECT_FALSE(res.keep_alive);
    EXPECT_THROW(HttpClient(server->port()).get("/items/1"), std::exception);
}

TEST(HttpServer, BindReportsSocketErrors) {
    Fixture f;
    auto server = f.start();
    boost::asio::io_context io;
    // The port is held by the running server, so bind fails and returns the system's message as a
    // value. The empty handler is never called, since nothing runs this io_context.
    auto taken = h::HttpServer::bind(io.get_executor(), "127.0.0.1", server->port(), h::Handler{});
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "Address already in use");
    // The .invalid domain is reserved and never resolves, so this exercises the name lookup
    // failure instead of a port conflict.
    auto unresolvable = h::HttpServer::bind(io.get_executor(), "no-such-host.invalid", 0, h::Handler{});
    EXPECT_FALSE(unresolvable);
}
