/*
 * Runs the whole server inside the test process and judges it by its answers over loopback HTTP
 * and WebSocket connections, its captured log and its database. `start` or `try_start` turns a
 * configuration into a handle or an error, the handle gives the bound ports and live objects, and
 * `stop` takes the handle over by move. A log capture has to exist before the start or stop it is
 * meant to observe. The metrics registry belongs to the process and not to a server, so its
 * counters are compared with an earlier reading instead of a fixed number.
 */
#include "support/server_fixture.hpp"

#include "application/charging/commands/command_sender.hpp"
#include "infrastructure/database/connection.hpp"
#include "shared/metrics/metrics.hpp"
#include "support/fake_station.hpp"
#include "support/free_port.hpp"
#include "support/http_client.hpp"
#include "support/run_async.hpp"
#include "support/ws_client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <regex>
#include <sstream>
#include <thread>

namespace velkora::server::test {
namespace {

using velkora::test::HttpClient;

// Compares whole messages, so a record with anything after `text` is not counted. `position` below
// matches prefixes instead and stops at the first hit, which makes it unfit for "exactly once"
// checks.
std::size_t count_lines(const log::Capture& capture, std::string_view text) {
    auto records = capture.records();
    return std::ranges::count_if(records, [&](const log::Record& r) { return r.message == text; });
}

// Index of the first record whose message begins with `prefix`, or npos.
std::size_t position(const log::Capture& capture, std::string_view prefix) {
    auto records = capture.records();
    // A message logged twice is reported at its earliest index, so an order check built on this
    // compares first occurrences.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].message.starts_with(prefix)) return i;
    return std::string::npos;
}

// The names are listed because `from_chars` takes no leading plus sign and would refuse "+Inf".
// Both final conditions count: "12abc" parses as 12 without an error, but `end` stops at the "a",
// while an empty string fails through `ec`.
bool valid_sample_value(const std::string& text) {
    if (text == "+Inf" || text == "-Inf" || text == "NaN") return true;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Every line is a HELP/TYPE comment or a sample of the text exposition format 0.0.4.
::testing::AssertionResult is_prometheus_text(const std::string& text) {
    // HELP needs a space after the metric name even when its text is empty; TYPE accepts only the
    // five kinds spelled out here.
    static const std::regex comment(R"(^# (HELP [a-zA-Z_:][a-zA-Z0-9_:]* .*|TYPE [a-zA-Z_:][a-zA-Z0-9_:]* (counter|gauge|histogram|summary|untyped))$)");
    // Group 1 is the whole label block, 2 to 4 are pieces of label values and further labels, 5 is
    // the sample value and 6 the optional timestamp. Adding a group before the value shifts the
    // index read below. A label block must hold at least one label, so "name{}" is refused, and a
    // quote inside a label value must be escaped.
    static const std::regex sample(
        R"re(^[a-zA-Z_:][a-zA-Z0-9_:]*(\{[a-zA-Z_][a-zA-Z0-9_]*="(\\.|[^"\\])*"(,[a-zA-Z_][a-zA-Z0-9_]*="(\\.|[^"\\])*")*\})? (\S+)( -?[0-9]+)?$)re");
    std::istringstream lines(text);
    std::string line;
    int samples = 0;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::smatch match;
        if (std::regex_match(line, comment)) continue;
        if (!std::regex_match(line, match, sample)) return ::testing::AssertionFailure() << "bad line: " << line;
        // The pattern takes any run of non-blank characters as the value, so "1.2.3" passes it and
        // is caught only here.
        if (!valid_sample_value(match[5].str())) return ::testing::AssertionFailure() << "bad value: " << line;
        ++samples;
    }
    // A body with no lines, or with comments alone, passes the loop untouched; the count turns
    // that into a failure.
    if (samples == 0) return ::testing::AssertionFailure() << "no samples";
    return ::testing::AssertionSuccess();
}

// A station of `version` ("ocpp1.6", "ocpp2.0.1") on the server's OCPP port, named after it.
auto connect_station(const ServerHandle& handle, const std::string& version) {
    velkora::testing::WsClientOptions options;
    options.port = handle.ws_port();
    // "ocpp1.6" connects as "/ocpp/CP-ocpp1.6", so stations of different versions never share an
    // identity.
    options.path = "/ocpp/CP-" + version;
    // With a single protocol on offer, a successful negotiation can only end in `version`.
    options.subprotocols = {version};
    return velkora::testing::WsClient::connect(options);
}

TEST_F(ServerFixture, HealthReportsTheDatabaseAndMetricsAreExpositionText) {
    auto handle = start();
    HttpClient client(handle.api_port());

    auto health = client.get("/health");
    ASSERT_EQ(health.status, 200u);
    auto body = nlohmann::json::parse(health.body);
    EXPECT_EQ(body["status"], "ok");
    EXPECT_EQ(body["database"]["status"], "ok");
    EXPECT_EQ(body["connected_charge_points"], 0);

    auto metrics = client.get("/metrics");
    ASSERT_EQ(metrics.status, 200u);
    EXPECT_EQ(metrics.header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_TRUE(is_prometheus_text(metrics.body));
    // The sample exists because of the health request made above; the order of the two requests
    // matters.
    EXPECT_NE(metrics.body.find(R"(http_requests_total{method="GET",path="/health",status="200"})"),
              std::string::npos);

    handle.db().close();  // the database is gone for the health probe
    auto degraded = client.get("/health");
    // Only the database is closed, so the HTTP side still answers and the probe reports the fault
    // in a normal JSON body. The stop at the end of the test then runs with the database already
    // closed.
    EXPECT_EQ(degraded.status, 503u);
    body = nlohmann::json::parse(degraded.body);
    EXPECT_EQ(body["status"], "degraded");
    EXPECT_EQ(body["database"]["status"], "error");
    EXPECT_TRUE(body["database"]["latency_ms"].is_null());

    stop(std::move(handle));
}

TEST_F(ServerFixture, StartLogsItsStepsInOrder) {
    // Created before the start to catch its first line, and read only after the stop so that the
    // shutdown lines are in it too.
    log::Capture capture;
    auto handle = start();
    stop(std::move(handle));

    const std::vector<std::string_view> in_order{
        "Starting Velkora CSMS...",
        "📊 Prometheus metrics recorder ready",
        "Database: sqlite://",
        "JWT configured with 24h token expiration",
        "Running database migrations...",
        "Migrations completed",
        "🔔 Event bus initialized for real-time notifications",
        "REST API server listening on http://127.0.0.1:0",
        "Swagger UI available at http://127.0.0.1:0/docs/",
        "🚀 All servers started.",
        "🛑 Shutting down OCPP Central System...",
        "⏳ Waiting for server tasks to complete...",
        "✅ Database connection closed",
        "👋 Velkora CSMS shutdown complete",
    };
    std::size_t last = 0;
    for (auto text : in_order) {
        auto at = position(capture, text);
        // This must end the test: `npos` is the largest index, so it would pass the order check
        // below and then make the entries after it fail for no reason of their own.
        ASSERT_NE(at, std::string::npos) << text;
        // Greater or equal, because the first entry may sit at index 0, where `last` begins.
        EXPECT_GE(at, last) << text;
        last = at;
    }
    EXPECT_TRUE(capture.contains(log::Level::warn, "Built-in JWT signing secret in use"));
    EXPECT_TRUE(capture.contains(log::Level::info, "🛑 REST API server received shutdown signal"));
    // Exactly one of the two server tasks is reported: the one that ended first.
    EXPECT_EQ(count_lines(capture, "REST API server stopped") + count_lines(capture, "WebSocket server stopped"), 1u);
}

// Separates what a new server begins afresh (call ids, sessions) from what the process keeps (the
// metrics recorder and its counters).
TEST_F(ServerFixture, StartStopStartInOneProcess) {
    auto& metrics = shared::metrics::Registry::global();
    const shared::metrics::Labels health_series{{"method", "GET"}, {"path", "/health"}, {"status", "200"}};

    auto first = start();
    const auto api_port = first.api_port();
    const auto ws_port = first.ws_port();
    ASSERT_NE(api_port, 0);
    ASSERT_NE(ws_port, 0);
    EXPECT_EQ(HttpClient(api_port).get("/health").status, 200u);
    const double served_before = metrics.counter_value("http_requests_total", health_series);
    // At least one and not exactly one, since servers started by other tests in this process feed
    // the same series.
    EXPECT_GE(served_before, 1.0);

    // Puts a station into the server's registry without a socket, sends it one command and returns
    // the id that the command was given. A result of "CS-1" means that the server's numbering
    // started from the beginning.
    auto first_call_id = [&](ServerHandle& handle) {
        velkora::test::FakeStation station(*handle.registry(), *handle.command_sender(), "CP-R",
                                           domain::OcppVersion::V16);
        // The lambda is called on the spot and its captures live in a temporary closure, which
        // lasts until the end of this statement. That is long enough because `run_async` returns
        // the coroutine's result, and so only after it has finished.
        auto call = velkora::test::run_async(runtime_.executor(), [&]() -> boost::asio::awaitable<std::string> {
            auto sender = handle.command_sender();
            auto executor = co_await boost::asio::this_coro::executor;
            // Spawned instead of awaited, so that this coroutine can go on to read the queued
            // call; awaiting it would hold things up here until the command itself had finished.
            boost::asio::co_spawn(executor, sender->send_command("CP-R", "ClearCache", nlohmann::json::object()),
                                  boost::asio::detached);
            auto queued = co_await station.next_call();
            // Without a call the id is empty, so the comparison outside fails instead of an empty
            // optional being read.
            co_return queued ? queued->unique_id : std::string();
        }());
        station.disconnect();
        return call;
    };
    EXPECT_EQ(first_call_id(first), "CS-1");
    stop(std::move(first));

    log::Capture capture;
    // The same ports again: both listeners rebind at once after a stop.
    auto second = start(make_config(api_port, ws_port));
    EXPECT_EQ(second.api_port(), api_port);
    EXPECT_EQ(second.ws_port(), ws_port);
    // The recorder is installed once per process: a later start reports it as ready but does not
    // install it again.
    EXPECT_EQ(count_lines(capture, "📊 Prometheus metrics recorder installed"), 0u);
    EXPECT_EQ(count_lines(capture, "📊 Prometheus metrics recorder ready"), 1u);
    EXPECT_EQ(second.registry()->session_count(), 0u);
    EXPECT_EQ(first_call_id(second), "CS-1");

    EXPECT_EQ(HttpClient(api_port).get("/health").status, 200u);
    // Strictly greater: the second server adds to the series of the first and does not reset it.
    EXPECT_GT(metrics.counter_value("http_requests_total", health_series), served_before);
    stop(std::move(second));
}

// A port that cannot be bound fails the start with the listener, its address and the socket's
// text, for either listener; nothing of the start is left running or holding the database.
TEST_F(ServerFixture, ATakenPortFailsTheStartAndNamesTheListener) {
    // Lives to the end of the test, because the starts after the loop still need this port to be
    // occupied.
    PortHolder taken;
    struct Case {
        std::uint16_t api_port;
        std::uint16_t ws_port;
        std::string error;
    };
    // The other listener gets port 0, which the system can always map to a free port, so the taken
    // one is the only reason to fail.
    const std::vector<Case> cases{
        {taken.port(), 0, fmt::format("Failed to bind REST API listener on 127.0.0.1:{}: Address already in use", taken.port())},
        {0, taken.port(), fmt::format("Failed to bind WebSocket listener on 127.0.0.1:{}: Address already in use", taken.port())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        log::Capture capture;
        auto started = try_start(make_config(c.api_port, c.ws_port));
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), c.error);
        EXPECT_FALSE(capture.contains("🚀 All servers started."));
        // In the second case the REST port itself can be bound, yet the line must be absent: it is
        // written only once both listeners have their ports.
        EXPECT_FALSE(capture.contains("REST API server listening on"));
        EXPECT_FALSE(capture.contains("WebSocket server error: "));
        // The background tasks begun before the bind do not outlive the failed start.
        EXPECT_TRUE(capture.contains("🛑 Shutdown signal triggered"));
        EXPECT_TRUE(capture.contains("Heartbeat monitor stopped"));
        EXPECT_TRUE(capture.contains("Reservation expiry task stopped"));
        // Nothing holds the database any more: it opens for writing.
        EXPECT_NO_THROW(query([](SQLite::Database& db) { return db.exec("DELETE FROM users"); }));
    }
    // The API port that was bound before the station port failed is let go with the start.
    const auto api_port = velkora::test::unused_loopback_port();
    ASSERT_FALSE(try_start(make_config(api_port, taken.port())).has_value());
    // A fixed port is used for this part, since with port 0 a second start would get some other
    // port and prove nothing about the first one being released.
    auto handle = start(make_config(api_port, 0));
    EXPECT_EQ(handle.api_port(), api_port);
    EXPECT_NE(handle.ws_port(), 0);
    EXPECT_EQ(HttpClient(api_port).get("/health").status, 200u);
    stop(std::move(handle));
}

TEST_F(ServerFixture, StationsOfBothVersionsAreServed) {
    auto handle = start();
    for (std::string version : {"ocpp1.6", "ocpp2.0.1"}) {
        auto station = connect_station(handle, version);
        ASSERT_TRUE(station.has_value()) << station.error();
        EXPECT_EQ(station->subprotocol(), version);
        auto answer = station->call(R"([2,"hb-1","Heartbeat",{}])");
        ASSERT_EQ(answer.kind, velkora::testing::WsFrame::Kind::text) << version;
        auto frame = nlohmann::json::parse(answer.data);
        // An OCPP answer is [3, id, payload], so 3 marks a result (an error would be 4) and index
        // 2 holds the payload.
        EXPECT_EQ(frame[0], 3) << answer.data;
        EXPECT_TRUE(frame[2]["currentTime"].is_string()) << answer.data;
        station->close();
    }
    stop(std::move(handle));
}

// The configured interval, not a built-in one, is what a booting station of either version is told.
TEST_F(ServerFixture, BootAnswersTellTheConfiguredHeartbeatInterval) {
    auto config = make_config();
    // The value has to differ from the built-in interval, or the check below would pass without
    // the setting being read.
    config.server.heartbeat_interval = 47;
    auto handle = start(std::move(config));
    struct Case {
        std::string version;
        std::string boot;
    };
    // The versions need their own frames because the boot payload differs: flat vendor and model
    // fields in 1.6, a reason and a nested station object in 2.0.1.
    for (const auto& [version, boot] : {
             Case{"ocpp1.6", R"([2,"b-1","BootNotification",{"chargePointVendor":"V","chargePointModel":"M"}])"},
             Case{"ocpp2.0.1",
                  R"([2,"b-1","BootNotification",{"reason":"PowerUp","chargingStation":{"vendorName":"V","model":"M"}}])"},
         }) {
        auto station = connect_station(handle, version);
        ASSERT_TRUE(station.has_value()) << station.error();
        auto answer = station->call(boot);
        ASSERT_EQ(answer.kind, velkora::testing::WsFrame::Kind::text) << version;
        auto frame = nlohmann::json::parse(answer.data);
        EXPECT_EQ(frame[2]["status"], "Accepted") << answer.data;
        EXPECT_EQ(frame[2]["interval"], 47) << answer.data;
        station->close();
    }
    stop(std::move(handle));
}

TEST_F(ServerFixture, TriggeringTwiceFiresOnce) {
    log::Capture capture;
    auto handle = start();
    handle.trigger_shutdown();
    handle.trigger_shutdown();
    // Stopping a server whose shutdown is already under way must still complete and leave the log
    // with one trigger line.
    stop(std::move(handle));
    EXPECT_EQ(count_lines(capture, "🛑 Shutdown signal triggered"), 1u);
}

// Runs three servers in turn on the same database: with no users, with the user left by the first,
// and with inserts refused.
TEST_F(ServerFixture, DefaultAdministratorIsCreatedOnlyForAnEmptyUserTable) {
    struct Admin {
        std::int64_t count;
        std::string username, email, role, hash;
    };
    // Returns the row count and the fields of one row. The query has no ordering, so the fields
    // mean something only while the count is 1; with an empty table they stay empty strings.
    auto admins = [&] {
        return query([](SQLite::Database& db) {
            Admin a{db.execAndGet("SELECT COUNT(*) FROM users").getInt64(), {}, {}, {}, {}};
            SQLite::Statement st(db, "SELECT username, email, role, password_hash FROM users");
            if (st.executeStep())
                a = {a.count, st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                     st.getColumn(3).getString()};
            return a;
        });
    };
    {
        log::Capture capture;
        auto config = make_config();
        config.admin.email = "owner@example.test";
        config.admin.username = "owner";
        // The configuration is passed as a copy, because its password is still needed for the
        // search through the log below.
        stop(start(config));
        EXPECT_TRUE(capture.contains("Default admin created: owner@example.test (user name \"owner\"; its password is "
                                     "[admin].password of the configuration file, or OCPP_ADMIN_PASSWORD when set)"));
        for (const auto& r : capture.records()) EXPECT_EQ(r.line().find(config.admin.password), std::string::npos);
        EXPECT_TRUE(capture.contains("⚠️  Please change the admin password immediately!"));
    }
    auto admin = admins();
    EXPECT_EQ(admin.count, 1);
    EXPECT_EQ(admin.username, "owner");
    EXPECT_EQ(admin.role, "admin");
    // "$2b$" is the prefix of a bcrypt hash, so the column does not hold the plain password.
    EXPECT_TRUE(admin.hash.starts_with("$2b$")) << admin.hash;
    {
        log::Capture capture;
        stop(start());
        EXPECT_FALSE(capture.contains("Creating default admin user..."));
    }
    EXPECT_EQ(admins().count, 1);

    // A failing insert is only logged; the server still starts.
    query([](SQLite::Database& db) {
        // Emptying the table comes first: with a user present no insert would be attempted and the
        // trigger would never fire.
        db.exec("DELETE FROM users");
        db.exec("CREATE TRIGGER refuse_users BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'no users'); END");
        return 0;
    });
    log::Capture capture;
    auto handle = start();
    EXPECT_TRUE(capture.contains(log::Level::error, "Failed to create admin user: "));
    EXPECT_TRUE(capture.contains("🚀 All servers started."));
    EXPECT_EQ(HttpClient(handle.api_port()).get("/health").status, 200u);
    stop(std::move(handle));
    EXPECT_EQ(admins().count, 0);
}

TEST_F(ServerFixture, MigrationFailureFailsTheStart) {
    // A view where a migration alters a table.
    query([](SQLite::Database& db) { return db.exec("CREATE VIEW charge_points AS SELECT 1 AS id"); });
    // The view was put in place before any server ran, so the migrations meet it during this very
    // start.
    auto started = try_start(make_config());
    // An unexpected success still has to shut the server down before the failure is recorded; the
    // comma expression does both in that order.
    if (started) return stop(std::move(*started)), ADD_FAILURE() << "started";
    EXPECT_NE(started.error().find("view"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace velkora::server::test
