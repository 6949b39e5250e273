// HTTP/2 cleartext (prior knowledge) next to HTTP/1.1 on the one port: same stack, same answers,
// many streams on one connection, flow control, deadlines, and a graceful stop.
#include "shared/metrics/metrics.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/router/api_stack.hpp"
#include "interfaces/http/server/h2_session.hpp"
#include "shared/json/read.hpp"
#include "support/h2_client.hpp"
#include "support/http_client.hpp"
#include "support/http_test_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

namespace h = velkora::http;
namespace m = velkora::shared::metrics;
using velkora::test::comparable_headers;
using velkora::test::H2Client;
using velkora::test::H2Request;
using velkora::test::HttpClient;
using velkora::test::TestHttpServer;
using namespace std::chrono_literals;

namespace {

using Awaitable = boost::asio::awaitable<h::Response>;

struct Named {
    std::string name;
    static std::expected<Named, velkora::shared::json::Error> from_json(const velkora::shared::json::Value& j) {
        const auto& r = velkora::shared::json::kStrictReader;
        auto member = r.required(j, "name");
        if (!member) return std::unexpected(member.error());
        auto name = r.string(*member);
        if (!name) return std::unexpected(std::move(name.error().in_field("name")));
        return Named{std::move(*name)};
    }
    std::vector<h::ValidationFailure> validate() const {
        if (name.empty()) return {{"name", "length", "name must not be empty"}};
        return {};
    }
};
void to_json(h::Json& j, const Named& n) { j = h::Json{{"name", n.name}}; }

// Every caller waits until `expected` callers are in the handler at once (or gives up).
struct Meeting {
    std::atomic<int> arrived{0};
    int expected = 0;
};

struct H2Fixture {
    m::Registry registry;
    std::shared_ptr<Meeting> meeting = std::make_shared<Meeting>();
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> slow_arrived = std::make_shared<std::atomic<int>>(0);

    h::Router router() {
        h::Router r;
        r.get("/items/{id}", [](h::Request& req) -> Awaitable {
            co_return h::Response::text(200, "item " + std::string(*req.param("id")));
        });
        r.del("/items/{id}", [](h::Request&) -> Awaitable { co_return h::Response::empty(204); });
        r.post("/echo", [](h::Request& req) -> Awaitable {
            auto body = h::read_json<Named>(req);
            if (!body) co_return std::move(body.error());
            co_return h::ApiResponse<Named>::success(*body).into_response(201);
        });
        r.post("/validated", [](h::Request& req) -> Awaitable {
            auto body = h::read_validated_json<Named>(req);
            if (!body) co_return std::move(body.error());
            co_return h::ApiResponse<Named>::success(*body).into_response(201);
        });
        r.post("/size", [](h::Request& req) -> Awaitable {
            co_return h::Response::text(200, std::to_string(req.body.size()) + (req.body_limit_exceeded ? " over" : ""));
        });
        r.get("/big/{kib}", [](h::Request& req) -> Awaitable {
            const auto kib = std::stoul(std::string(*req.param("kib")));
            std::string body;
            for (std::size_t i = 0; i < kib * 1024; ++i) body.push_back(static_cast<char>('a' + i % 26));
            co_return h::Response::text(200, std::move(body));
        });
        r.get("/headers", [](h::Request& req) -> Awaitable {
            std::string seen;
            for (auto name : {"host", "cookie", "x-probe"}) seen += std::string(name) + "=" + std::string(req.headers.get(name).value_or("-")) + ";";
            co_return h::Response::text(200, seen);
        });
        r.get("/slow", [arrived = slow_arrived](h::Request&) -> Awaitable {
            ++*arrived;
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 300ms);
            co_await timer.async_wait(boost::asio::use_awaitable);
            co_return h::Response::text(200, "slow done");
        });
        r.get("/meet", [m = meeting](h::Request&) -> Awaitable {
            ++m->arrived;
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
            for (int i = 0; i < 1000 && m->arrived.load() < m->expected; ++i) {
                timer.expires_after(5ms);
                co_await timer.async_wait(boost::asio::use_awaitable);
            }
            co_return h::Response::text(200, m->arrived.load() >= m->expected ? "together" : "alone");
        });
        r.get("/hold", [m = meeting, released = released](h::Request&) -> Awaitable {
            ++m->arrived;
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
            for (int i = 0; i < 1000 && !released->load(); ++i) {
                timer.expires_after(5ms);
                co_await timer.async_wait(boost::asio::use_awaitable);
            }
            co_return h::Response::text(200, "held");
        });
        r.get("/ws", [](h::Request& req) -> Awaitable {
            co_return h::Response::text(req.websocket_upgrade ? 101 : 400, "not an upgrade");
        });
        return r;
    }

    std::unique_ptr<TestHttpServer> start(std::vector<std::string> origins = {"*"}, h::ServerOptions options = {}) {
        return std::make_unique<TestHttpServer>(h::make_api_service(router(), {std::move(origins), 100000, &registry}),
                                                options);
    }
};

std::string big_json() { return "{\"name\":\"" + std::string(h::kBodyLimit, 'x') + "\"}"; }

// A raw connection for what no well-behaved client sends.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port) { socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port}); }
    void send(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
    // Everything the server sends until it closes; nullopt when it has not closed by `timeout`.
    std::optional<std::string> read_until_closed(std::chrono::milliseconds timeout) {
        std::string got;
        std::array<char, 4096> chunk{};
        bool closed = false;
        std::function<void()> more = [&] {
            socket_.async_read_some(boost::asio::buffer(chunk), [&](boost::system::error_code ec, std::size_t n) {
                got.append(chunk.data(), n);
                if (ec) {
                    closed = true;
                    io_.stop();
                    return;
                }
                more();
            });
        };
        more();
        io_.run_for(timeout);
        if (!closed) return std::nullopt;
        return got;
    }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_{io_};
};

// The error code of the first GOAWAY frame in `bytes` (a server's frames, after no preface).
std::optional<std::uint32_t> goaway_code(std::string_view bytes) {
    auto u8 = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    for (std::size_t at = 0; at + 9 <= bytes.size();) {
        const std::size_t length = (u8(at) << 16) | (u8(at + 1) << 8) | u8(at + 2);
        if (u8(at + 3) == 0x7 && at + 9 + 8 <= bytes.size())
            return (u8(at + 13) << 24) | (u8(at + 14) << 16) | (u8(at + 15) << 8) | u8(at + 16);
        at += 9 + length;
    }
    return std::nullopt;
}

const std::string kEmptySettings("\x00\x00\x00\x04\x00\x00\x00\x00\x00", 9);

}  // namespace

TEST(H2Server, PrefaceIsRecognisedFromTheFirstBytes) {
    EXPECT_EQ(h::match_h2_preface(""), h::PrefaceMatch::partial);
    EXPECT_EQ(h::match_h2_preface("PRI * HTTP/2"), h::PrefaceMatch::partial);
    EXPECT_EQ(h::match_h2_preface(h::kH2ClientPreface), h::PrefaceMatch::full);
    EXPECT_EQ(h::match_h2_preface(std::string(h::kH2ClientPreface) + "\x00\x00"), h::PrefaceMatch::full);
    EXPECT_EQ(h::match_h2_preface("GET / HTTP/1.1\r\n"), h::PrefaceMatch::no);
    EXPECT_EQ(h::match_h2_preface("PRI * HTTP/1.1\r\n"), h::PrefaceMatch::no);
}

// The same requests over HTTP/1.1 and over HTTP/2 get the same statuses, headers and bodies.
TEST(H2Server, SameAnswersOnBothProtocols) {
    H2Fixture f;
    auto server = f.start({"http://ok.example"});
    struct Case {
        std::string method;
        std::string target;
        std::string body;
        velkora::test::HeaderList headers;
        unsigned status;
    };
    const velkora::test::HeaderList json{{"content-type", "application/json"}};
    const std::vector<Case> cases{
        {"GET", "/items/42", "", {}, 200},
        {"GET", "/items/a%20b?x=1", "", {{"origin", "http://ok.example"}}, 200},
        {"DELETE", "/items/42", "", {}, 204},
        {"PUT", "/items/42", "", {}, 405},
        {"GET", "/no/such/path", "", {}, 404},
        {"POST", "/echo", R"({"name":"cp"})", json, 201},
        {"POST", "/echo", R"({"name":)", json, 400},
        {"POST", "/echo", R"({"name":"cp"})", {}, 415},
        {"POST", "/validated", R"({"name":""})", json, 422},
        {"POST", "/echo", big_json(), json, 413},
        {"POST", "/validated", big_json(), json, 400},
        {"OPTIONS", "/items/1", "", {{"origin", "http://ok.example"}, {"access-control-request-method", "DELETE"}}, 200},
        {"GET", "/ws", "", {}, 400},
    };
    HttpClient h1(server->port());
    H2Client h2(server->port());
    for (const auto& tc : cases) {
        auto headers = tc.headers;
        headers.emplace_back("x-request-id", "case-" + tc.method + tc.target);
        const auto one = h1.request(tc.method, tc.target, tc.body, headers);
        const auto two = h2.request(tc.method, tc.target, tc.body, headers);
        const auto label = tc.method + " " + tc.target;
        EXPECT_EQ(one.status, tc.status) << label;
        EXPECT_EQ(two.status, one.status) << label;
        EXPECT_EQ(two.body, one.body) << label;
        EXPECT_EQ(comparable_headers(two, {"x-ratelimit-remaining"}), comparable_headers(one, {"x-ratelimit-remaining"}))
            << label;
        // The remaining quota moves on between the two (and refills with time); both carry it.
        EXPECT_EQ(two.header("x-ratelimit-remaining").has_value(), one.header("x-ratelimit-remaining").has_value())
            << label;
        EXPECT_EQ(two.header("x-request-id"), "case-" + tc.method + tc.target) << label;
    }
    EXPECT_EQ(f.registry.counter_value("http_requests_total", {{"method", "POST"}, {"path", "/echo"}, {"status", "413"}}), 2);
    // A generated request id is a fresh one on HTTP/2 too.
    EXPECT_NE(h2.request("GET", "/items/1").header("x-request-id"), h2.request("GET", "/items/1").header("x-request-id"));
}

TEST(H2Server, RequestHeadersReachHandlersAsOverHttp11) {
    H2Fixture f;
    auto server = f.start();
    H2Client h2(server->port());
    auto res = h2.exchange({H2Request{"GET", "/headers", "", {{"cookie", "a=1"}, {"cookie", "b=2"}, {"x-probe", "yes"}}}});
    EXPECT_EQ(res[0].body, "host=127.0.0.1:" + std::to_string(server->port()) + ";cookie=a=1; b=2;x-probe=yes;");

    // A head too big to hold is refused before the stack on both, and HTTP/2 goes on.
    const velkora::test::HeaderList huge{{"x-probe", std::string(20000, 'h')}};
    const auto one = HttpClient(server->port()).get("/headers", huge);
    const auto two = h2.request("GET", "/headers", {}, huge);
    EXPECT_EQ(one.status, 400u);
    EXPECT_EQ(two.status, 400u);
    EXPECT_EQ(comparable_headers(two), comparable_headers(one));
    EXPECT_EQ(h2.request("GET", "/items/3").body, "item 3");
}

TEST(H2Server, ConcurrentStreamsOnOneConnection) {
    H2Fixture f;
    auto server = f.start();
    constexpr int kStreams = 8;
    f.meeting->expected = kStreams;
    H2Client h2(server->port());
    std::vector<H2Request> requests(kStreams, H2Request{"GET", "/meet", "", {}});
    requests.push_back({"GET", "/big/3072", "", {}});  // 3 MiB: far beyond the initial windows
    requests.push_back({"POST", "/size", std::string(h::kBodyLimit, 'z'), {}});
    auto answers = h2.exchange(requests);
    for (int i = 0; i < kStreams; ++i) {
        EXPECT_EQ(answers[i].status, 200u);
        EXPECT_EQ(answers[i].body, "together") << i;
    }
    ASSERT_EQ(answers[kStreams].body.size(), 3072u * 1024);
    EXPECT_EQ(answers[kStreams].body.substr(26 * 1000, 3), "abc");
    EXPECT_EQ(answers[kStreams].header("content-length"), std::to_string(3072 * 1024));
    EXPECT_EQ(answers[kStreams + 1].body, std::to_string(h::kBodyLimit));
    EXPECT_EQ(h2.server_max_concurrent_streams(), 100u);
}

// Over the limit with a declared length (answered at once) or without one (answered when the
// limit is passed); the rest of the body is refused and the connection goes on.
TEST(H2Server, BodyOverTheLimitOnAConnectionThatStaysUsable) {
    H2Fixture f;
    auto server = f.start();
    H2Client h2(server->port());
    const std::string over(h::kBodyLimit + 1, 'z');
    auto answers = h2.exchange({
        H2Request{"POST", "/size", over, {{"content-length", std::to_string(over.size())}}},
        H2Request{"POST", "/size", over, {}},
        H2Request{"POST", "/echo", std::string(3 * h::kBodyLimit, 'q'), {{"content-type", "application/json"}}},
    });
    EXPECT_EQ(answers[0].body, "0 over");
    EXPECT_EQ(answers[1].body, "0 over");
    EXPECT_EQ(answers[2].status, 413u);
    EXPECT_EQ(answers[2].body, "Failed to buffer the request body: length limit exceeded");
    for (auto& a : answers) EXPECT_TRUE(a.complete);
    EXPECT_EQ(h2.request("GET", "/items/7").body, "item 7");
}

// Many bodies at once may not make one connection hold many body limits: a stream that would go
// beyond the connection's share is refused (safe for the client to retry), the others are served.
TEST(H2Server, BodiesHeldAtOnceAreBoundedPerConnection) {
    H2Fixture f;
    auto server = f.start();
    H2Client h2(server->port());
    const std::string body(h::kBodyLimit, 'b');
    auto answers = h2.exchange(std::vector<H2Request>(8, H2Request{"POST", "/size", body, {}}));
    int refused = 0;
    for (auto& a : answers) {
        if (a.reset_code == 7) {  // REFUSED_STREAM
            ++refused;
            EXPECT_FALSE(a.complete);
        } else {
            EXPECT_EQ(a.body, std::to_string(h::kBodyLimit));
        }
    }
    EXPECT_GE(refused, 1);
    EXPECT_LE(refused, 4);
    EXPECT_EQ(h2.exchange(std::vector<H2Request>(2, H2Request{"POST", "/size", body, {}}))[1].body,
              std::to_string(h::kBodyLimit));
}

// Streams reset while their handlers still run do not let a peer start more handlers than it may
// have streams open.
TEST(H2Server, HandlersOfResetStreamsCountAgainstTheStreamLimit) {
    H2Fixture f;
    h::ServerOptions options;
    options.h2_max_concurrent_streams = 4;
    auto server = f.start({"*"}, options);
    H2Client h2(server->port());
    const std::vector<H2Request> four(4, H2Request{"GET", "/hold", "", {}});
    auto first = h2.submit(four);
    for (int i = 0; i < 500 && f.meeting->arrived.load() < 4; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(f.meeting->arrived.load(), 4);
    h2.reset(first);
    h2.wait_for(first);
    auto refused = h2.wait_for(h2.submit(four));
    for (auto& r : refused) EXPECT_EQ(r.reset_code, 7u);  // REFUSED_STREAM
    EXPECT_EQ(f.meeting->arrived.load(), 4);
    f.released->store(true);
    for (int i = 0; i < 500; ++i) {  // the held handlers end, and new streams are served again
        if (auto again = h2.request("GET", "/items/5"); again.status == 200u) {
            EXPECT_EQ(again.body, "item 5");
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
    FAIL() << "streams stayed refused";
}

// Answers of their own that a peer leaves unread are bounded per connection: past the bound
// further streams are refused (the peer may retry once it reads), what was answered stays.
TEST(H2Server, AnswersLeftUnreadAreBoundedPerConnection) {
    H2Fixture f;
    h::ServerOptions options;
    options.h2_response_buffer_bytes = 250 * 1024;
    auto server = f.start({"*"}, options);
    {
        H2Client stalled(server->port(), 10s, 0);
        auto heads = stalled.wait_for_heads(stalled.submit(std::vector<H2Request>(10, H2Request{"GET", "/big/100", "", {}})));
        int answered = 0, refused = 0;
        for (const auto& head : heads) {
            if (head.status == 200u) ++answered;
            if (head.reset_code == 7u) ++refused;  // REFUSED_STREAM
        }
        EXPECT_EQ(answered, 2);
        EXPECT_EQ(refused, 8);
    }
    // A peer that reads is served within the bound.
    H2Client reader(server->port());
    auto answers = reader.exchange(std::vector<H2Request>(2, H2Request{"GET", "/big/100", "", {}}));
    for (const auto& a : answers) EXPECT_EQ(a.body.size(), 100u * 1024);
    // A lone answer larger than the bound still goes out.
    EXPECT_EQ(reader.request("GET", "/big/400").body.size(), 400u * 1024);
}

namespace {

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
    std::string out;
    for (int shift : {16, 8, 0}) out.push_back(static_cast<char>((payload.size() >> shift) & 0xff));
    out.push_back(static_cast<char>(type));
    out.push_back(static_cast<char>(flags));
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((stream >> shift) & 0xff));
    return out.append(payload);
}

// A GET whose header block is :method GET, :scheme http, :path / from the static table,
// :authority localhost, then
// `literal` (a new field put into the dynamic table) and `references` one-byte references to the
// newest dynamic entry.
std::string get_headers(std::uint32_t stream, std::string_view literal, int references) {
    std::string block = "\x82\x86\x84\x01\x09localhost";  // and :authority, not indexed
    block += literal;
    block.append(static_cast<std::size_t>(references), '\xbe');  // index 62
    return frame(0x1, 0x5, stream, block);  // END_STREAM | END_HEADERS
}

// "x-a: aaa…" (3000 bytes) with incremental indexing: small enough for the peer's dynamic table.
std::string indexed_literal() {
    std::string out = "\x40\x03x-a\x7f\xb9\x16";  // value length 3000 = 127 + 2873
    return out.append(3000, 'a');
}

}  // namespace

// Header blocks that decode far beyond their size, and streams reset as fast as they open, end
// the connection with ENHANCE_YOUR_CALM; other connections are served on.
TEST(H2Server, AmplifyingPeersAreToldToCalmDown) {
    H2Fixture f;
    auto server = f.start();
    struct Case {
        std::string name;
        std::string frames;
    };
    std::vector<Case> cases;
    // 30 references of 3 KB each in one block.
    cases.push_back({"one block beyond its budget", get_headers(1, indexed_literal(), 30)});
    {  // blocks within the budget each, but each 60 KB decoded from 30 bytes received
        std::string frames = get_headers(1, indexed_literal(), 0);
        for (std::uint32_t id = 3; id < 200; id += 2) frames += get_headers(id, "", 20);
        cases.push_back({"blocks decoding far beyond the bytes sent", frames});
    }
    {
        std::string frames;
        const std::string cancel("\x00\x00\x00\x08", 4);
        for (std::uint32_t id = 1; id < 1000; id += 2) frames += get_headers(id, "", 0) + frame(0x3, 0, id, cancel);
        cases.push_back({"rapid resets", frames});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection raw(server->port());
        raw.send(std::string(h::kH2ClientPreface) + kEmptySettings + c.frames);
        auto got = raw.read_until_closed(5s);
        ASSERT_TRUE(got);
        EXPECT_EQ(goaway_code(*got), 0xbu);  // ENHANCE_YOUR_CALM
    }
    EXPECT_EQ(H2Client(server->port()).request("GET", "/items/3").body, "item 3");
}

TEST(H2Server, StopSendsGoawayAndFinishesStreamsInFlight) {
    H2Fixture f;
    auto server = f.start();
    H2Client idle(server->port());
    EXPECT_EQ(idle.request("GET", "/items/1").status, 200u);

    auto slow = std::async(std::launch::async, [port = server->port()] {
        H2Client busy(port);
        auto answer = busy.request("GET", "/slow");
        return std::make_pair(answer, busy.wait_closed() && busy.goaway_received());
    });
    // Stop only once the slow request is in its handler (a loaded machine may take long to connect).
    for (int i = 0; i < 1000 && f.slow_arrived->load() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(f.slow_arrived->load(), 1);
    EXPECT_TRUE(server->stop_and_wait(5s));
    auto [answer, went_away] = slow.get();
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, "slow done");
    EXPECT_TRUE(went_away);
    EXPECT_TRUE(idle.wait_closed());
    EXPECT_TRUE(idle.goaway_received());
    EXPECT_EQ(idle.goaway_error(), 0u);  // NO_ERROR
    EXPECT_EQ(idle.goaway_last_stream(), 1);
}

TEST(H2Server, DeadlinesAndProtocolErrors) {
    H2Fixture f;
    h::ServerOptions options;
    // Long enough that a client sending at once is never cut off on a loaded machine.
    options.header_timeout = 1500ms;
    options.idle_timeout = 2000ms;
    auto server = f.start({"*"}, options);

    {  // half a preface, then nothing: dropped at the first head's deadline
        RawConnection raw(server->port());
        raw.send(h::kH2ClientPreface.substr(0, 10));
        auto got = raw.read_until_closed(5s);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, "");
    }
    {  // a whole preface in pieces, then no stream: GOAWAY at the same deadline
        RawConnection raw(server->port());
        raw.send(h::kH2ClientPreface.substr(0, 3));
        raw.send(h::kH2ClientPreface.substr(3));
        raw.send(kEmptySettings);
        auto got = raw.read_until_closed(5s);
        ASSERT_TRUE(got);
        EXPECT_EQ(goaway_code(*got), 0u);
    }
    {  // a frame that breaks the protocol: GOAWAY with an error, then close
        RawConnection raw(server->port());
        raw.send(std::string(h::kH2ClientPreface) + kEmptySettings);
        raw.send(std::string("\x00\x00\x04\x01\x05\x00\x00\x00\x02", 9) + "junk");  // HEADERS on an even stream id
        auto got = raw.read_until_closed(5s);
        ASSERT_TRUE(got);
        auto code = goaway_code(*got);
        ASSERT_TRUE(code);
        EXPECT_NE(*code, 0u);
    }
    {  // an idle connection after a request is let go with GOAWAY
        H2Client h2(server->port());
        EXPECT_EQ(h2.request("GET", "/items/1").status, 200u);
        EXPECT_TRUE(h2.wait_closed());
        EXPECT_TRUE(h2.goaway_received());
    }
    EXPECT_EQ(HttpClient(server->port()).get("/items/2").body, "item 2");  // HTTP/1.1 unaffected
}
