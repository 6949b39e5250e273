/*
 * Drives the embedded server controller against a real configuration file and real loopback
 * listeners, judging it by returned errors, status(), config() and captured log records. Except
 * for the path table, which starts nothing, the tests write a file in the fixture's temporary
 * directory, let a controller read it, then call start, stop, restart or save_config through
 * await, which blocks until the coroutine ends. Where a test has to act in the middle of a start,
 * it spawns the coroutine on runtime_ and holds a future instead. Log checks depend on when a
 * Capture is created, so a fresh one is made before each step whose silence or output matters.
 */
#include "desktop_fixture.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fstream>
#include <future>
#include <thread>

#include <unistd.h>

namespace velkora::desktop::test {
namespace {

namespace asio = boost::asio;
using Gate = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The directory of the config file is put in front as plain text, so "./ocpp.db" keeps its "./"
// and an empty path becomes the bare directory "/etc/v/". Three things leave the path alone: a
// driver other than sqlite, an absolute path, and a config file name with no directory to join.
TEST(SqlitePathRule, RelativeSqlitePathsJoinTheConfigurationDirectoryUnnormalised) {
    struct Case {
        config::DbType driver;
        std::string path;
        std::string config_file;
        std::string expected;
        // Expected return value of resolve_sqlite_path, which tells whether it rewrote the path.
        bool changed;
    };
    const std::vector<Case> cases{
        {config::DbType::sqlite, "./ocpp.db", "/home/op/.config/velkora-csms/config.toml",
         "/home/op/.config/velkora-csms/./ocpp.db", true},
        {config::DbType::sqlite, "data/ocpp.db", "/etc/v/config.toml", "/etc/v/data/ocpp.db", true},
        {config::DbType::sqlite, "", "/etc/v/config.toml", "/etc/v/", true},
        {config::DbType::sqlite, "ocpp.db", "/config.toml", "/ocpp.db", true},
        {config::DbType::sqlite, "/var/lib/ocpp.db", "/etc/v/config.toml", "/var/lib/ocpp.db", false},
        {config::DbType::postgres, "./ocpp.db", "/etc/v/config.toml", "./ocpp.db", false},
        {config::DbType::sqlite, "./ocpp.db", "config.toml", "./ocpp.db", false},
    };
    for (const auto& c : cases) {
        // The cases share the same two checks, so the trace is what tells which row failed.
        SCOPED_TRACE(c.path + " with " + c.config_file);
        auto config = config::AppConfig::defaults();
        config.database.driver = c.driver;
        config.database.sqlite.path = c.path;
        EXPECT_EQ(resolve_sqlite_path(config, c.config_file), c.changed);
        EXPECT_EQ(config.database.sqlite.path, c.expected);
    }
}

TEST_F(DesktopFixture, StartsLogsItsLinesAndRefusesASecondStart) {
    const auto config = test_config();
    auto server = make_controller(config);
    EXPECT_FALSE(server.running());
    EXPECT_EQ(server.config_path(), config_path_);

    log::Capture capture;
    ASSERT_TRUE(await(server.start()));
    const auto dir = config_path_.parent_path().string();
    // Entries are matched as prefixes and in order, with other records allowed in between. The
    // helper's ASSERT only leaves the helper, so the test carries on after a mismatch.
    expect_in_order(capture.records(), {"[desktop] Starting embedded OCPP server...",
                                        "[desktop] SQLite path resolved to " + dir + "/./ocpp.db",
                                        "Starting Velkora CSMS...",
                                        fmt::format("[desktop] Server started (API :{}, WS :{})",
                                                    config.server.api_port, config.server.ws_port)});
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.config().database.sqlite.path, dir + "/./ocpp.db");
    // The "./" in the resolved path names the same directory, so the database file appears
    // directly beside the config file.
    EXPECT_TRUE(fs::exists(dir + "/ocpp.db"));
    const auto status = server.status();
    EXPECT_EQ(status, (ServerStatus{true, config.server.api_port, config.server.ws_port, config_path_.string()}));

    // A new capture, because the first one already holds the starting line that must not appear
    // again.
    log::Capture second;
    auto again = await(server.start());
    ASSERT_FALSE(again);
    // The text says that the server is already running.
    EXPECT_EQ(again.error(), "Сервер уже запущен");
    EXPECT_FALSE(second.contains("[desktop] Starting embedded OCPP server..."));
    await(server.stop());
}

// Checks the shutdown as a sequence: tasks are waited for, at least one listener reports its end,
// and only then is the database closed.
TEST_F(DesktopFixture, StopsInTheStatedOrderAndAStoppedServerStopsSilently) {
    auto server = make_controller(test_config());
    ASSERT_TRUE(await(server.start()));

    log::Capture capture;
    await(server.stop());
    const auto records = capture.records();
    expect_in_order(records, {"[desktop] Stopping embedded OCPP server...", "🛑 Shutting down OCPP Central System...",
                              "🛑 Shutdown signal triggered", "⏳ Waiting for server tasks to complete..."});
    const auto waited = find_line(records, "⏳ Waiting for server tasks to complete...");
    // The two listeners may report in either order, so each is searched for separately from the
    // waiting line on, and one of them is enough.
    const auto rest = find_line(records, "REST API server stopped", waited);
    const auto ws = find_line(records, "WebSocket server stopped", waited);
    EXPECT_TRUE(rest != std::string::npos || ws != std::string::npos);
    expect_in_order(records, {"⏳ Waiting for server tasks to complete...", "✅ Database connection closed",
                              "👋 Velkora CSMS shutdown complete", "[desktop] Server stopped"});
    // A missing line gives npos, the largest value, so min picks the one that was found: with rest
    // at npos and ws at 12 it compares 12. If both are missing the comparison fails too.
    EXPECT_LT(std::min(rest, ws), find_line(records, "✅ Database connection closed"));
    EXPECT_FALSE(server.running());

    // Stopping a server that is already stopped must log nothing at all, not even the stopping
    // line.
    log::Capture quiet;
    await(server.stop());
    EXPECT_TRUE(quiet.records().empty());
}

// Freezes a start halfway: the hook reports through `entered` that it was reached, then waits on
// `gate` until the test lets it go. In between, the readers must answer without waiting for the
// start.
TEST_F(DesktopFixture, ReadersGetTheLastKnownConfigurationWhileAStartHoldsTheLock) {
    auto config = test_config();
    config.security.jwt_secret = "a-long-enough-secret-for-the-test";
    // Room for one message means a send is kept even if the hook has not begun to receive yet, so
    // the release cannot be lost.
    auto gate = std::make_shared<Gate>(runtime_.executor(), 1);
    auto entered = std::make_shared<std::promise<void>>();
    ControllerSettings settings;
    // The coroutine reads both pointers from the lambda object, so the hook has to outlive its own
    // run. It fits a single start only, since setting the promise a second time would throw.
    settings.before_server_start = [gate, entered]() -> asio::awaitable<void> {
        entered->set_value();
        co_await gate->async_receive(asio::use_awaitable);
    };
    auto server = make_controller(config, std::move(settings));
    // Using await here would block for good, as the start cannot finish before this same thread
    // opens the gate.
    auto started = asio::co_spawn(runtime_.executor(), server.start(), asio::use_future);
    // The bounded wait turns a start that never reaches the hook into a failure instead of a hang.
    ASSERT_EQ(entered->get_future().wait_for(10s), std::future_status::ready);

    // The lock is held: not running, but the configuration is the one read from the file.
    EXPECT_FALSE(server.running());
    const auto during = server.config();
    EXPECT_EQ(during.security.jwt_secret, config.security.jwt_secret);
    EXPECT_EQ(during.server.api_port, config.server.api_port);
    // Guards against a reader that falls back to the defaults when it cannot get the lock.
    EXPECT_NE(during, config::AppConfig::defaults());
    EXPECT_EQ(server.status(),
              (ServerStatus{false, config.server.api_port, config.server.ws_port, config_path_.string()}));
    EXPECT_EQ(server.config_path(), config_path_);

    // A stop asked for meanwhile waits for the start, then stops the server it made.
    auto stopped = asio::co_spawn(runtime_.executor(), server.stop(), asio::use_future);
    // Still pending after 100 ms, which shows that the stop is queued behind the start and neither
    // returns early nor cancels it.
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);
    gate->try_send(boost::system::error_code{});
    ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
    // The start succeeds even though a stop was waiting; get() would also rethrow anything the
    // coroutine threw.
    EXPECT_TRUE(started.get());
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(server.running());
}

TEST_F(DesktopFixture, AFailedStartKeepsTheResolvedConfigurationAndTheServerStopped) {
    boost::asio::io_context io;
    // Port 0 lets the system choose, and the constructor binds and listens at once, so the port
    // stays occupied for both rounds of the loop.
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = taken.local_endpoint().port();
    // Either port taken: the start fails and says which listener, where and why.
    for (const bool station_port : {false, true}) {
        SCOPED_TRACE(station_port ? "station port" : "API port");
        auto config = test_config();
        (station_port ? config.server.ws_port : config.server.api_port) = port;
        auto server = make_controller(config);

        auto started = await(server.start());
        ASSERT_FALSE(started);
        const auto expected = fmt::format("Не удалось запустить сервер: Failed to bind {} listener on 127.0.0.1:{}: "
                                          "Address already in use",
                                          station_port ? "WebSocket" : "REST API", port);
        EXPECT_EQ(started.error(), expected);
        EXPECT_FALSE(server.running());
        EXPECT_EQ(server.status().start_error, expected);
        // The path was resolved before the bind failed, and that result is kept although the start
        // was not.
        EXPECT_EQ(server.config().database.sqlite.path, config_path_.parent_path().string() + "/./ocpp.db");
        // After a failed start there is nothing to stop, so stop stays as silent as on a server
        // that never ran.
        log::Capture quiet;
        await(server.stop());
        EXPECT_TRUE(quiet.records().empty());
    }
}

// A second server on the database another one runs on fails its start as any other start fails,
// naming the file and the one that has it; the running one goes on.
TEST_F(DesktopFixture, AStartOnADatabaseAnotherServerRunsOnFailsNamingIt) {
    auto config = test_config();
    auto first = make_controller(config);
    ASSERT_TRUE(await(first.start()));
    // Taken after the start, so it is the joined path under the first controller's directory. A
    // relative "./ocpp.db" would resolve beside the second config file and name a different
    // database.
    const auto database = first.config().database.sqlite.path;

    // Asks for ports anew while the first server holds its own, so the database is the only thing
    // the two servers contend for.
    auto other = test_config();
    other.database.sqlite.path = database;
    const auto other_path = dir_ / "other" / "config.toml";
    ASSERT_TRUE(other.save(other_path));
    // Built directly because make_controller always writes to config_path_, which belongs to the
    // first server.
    auto second = EmbeddedServer::create(runtime_, other_path, {});
    auto started = await(second.start());
    ASSERT_FALSE(started);
    // Both servers live in this process, so the pid in the message is the test's own.
    const auto expected = fmt::format(
        "Не удалось запустить сервер: Connection Error: Database {} is in use by another server (pid {})", database,
        ::getpid());
    EXPECT_EQ(started.error(), expected);
    EXPECT_FALSE(second.running());
    EXPECT_EQ(second.status().start_error, expected);
    EXPECT_TRUE(first.running());

    // Once the first server lets go of the file, the same controller that failed can start without
    // being recreated.
    await(first.stop());
    EXPECT_TRUE(await(second.start()));
    await(second.stop());
}

// A file that exists but does not load is no start: never the defaults, nor what is in memory.
// The failure names the file and every problem; once the file loads, a start runs on it.
TEST_F(DesktopFixture, AFileThatDoesNotLoadKeepsTheServerStoppedUntilItLoads) {
    auto config = test_config();
    auto server = make_controller(config);
    // A good run first leaves a valid configuration in memory, which the next start must not fall
    // back on.
    ASSERT_TRUE(await(server.start()));
    await(server.stop());

    // The file parses but breaks three limits: heartbeat 5 is under 10, timeout 1 is under 5, and
    // "short" has 5 characters where 16 are needed. The temporary stream closes at the end of the
    // statement, so the text is on disk before the start reads it.
    std::ofstream(config_path_) << fmt::format(
        "[server]\napi_host = \"127.0.0.1\"\napi_port = {}\nws_host = \"127.0.0.1\"\nws_port = {}\n"
        "heartbeat_interval = 5\nshutdown_timeout = 1\n\n[security]\njwt_secret = \"short\"\n\n"
        "[ws_auth]\nmode = \"basic\"\n",
        config.server.api_port, config.server.ws_port);
    log::Capture capture;
    auto refused = await(server.start());
    ASSERT_FALSE(refused);
    // The problems are gathered into one message, not cut off at the first.
    EXPECT_EQ(refused.error(), "Не удалось запустить сервер: не загружен файл конфигурации " + config_path_.string() +
                                   "\nConfiguration validation failed:"
                                   "\n  • Heartbeat interval (5) must be at least 10 seconds"
                                   "\n  • Shutdown timeout (1) must be at least 5 seconds"
                                   "\n  • JWT secret must be at least 16 characters (got 5)");
    EXPECT_FALSE(server.running());
    EXPECT_FALSE(capture.contains("Starting Velkora CSMS..."));
    EXPECT_EQ(server.status().start_error, refused.error());
    // The API port stays closed.
    boost::asio::io_context io;
    // Binding throws if something still listens on the port, so success shows that the refused
    // start opened no listener.
    EXPECT_NO_THROW(boost::asio::ip::tcp::acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), config.server.api_port}));

    // A file that does not parse, likewise.
    std::ofstream(config_path_) << "[server\n";
    refused = await(server.start());
    ASSERT_FALSE(refused);
    // Only the beginning is compared, because the parser's own description follows it.
    EXPECT_TRUE(refused.error().starts_with("Не удалось запустить сервер: не загружен файл конфигурации " +
                                            config_path_.string() + "\nInvalid TOML in "))
        << refused.error();

    ASSERT_TRUE(config.save(config_path_));
    ASSERT_TRUE(await(server.restart()));
    EXPECT_TRUE(server.running());
    // A successful start clears the error left by the earlier refusals.
    EXPECT_EQ(server.status().start_error, std::nullopt);
    await(server.stop());
}

// Follows a save through its three effects: validation first, then the file and the controller's
// configuration, and the listeners only at the next start.
TEST_F(DesktopFixture, ASaveValidatesWritesTheFileAndTakesEffectAtTheNextStart) {
    auto config = test_config();
    auto server = make_controller(config);
    ASSERT_TRUE(await(server.start()));

    auto invalid = server.config();
    invalid.server.heartbeat_interval = 1;
    auto refused = await(server.save_config(invalid));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("Heartbeat interval (1) must be at least 10 seconds"), std::string::npos);
    // A refused save leaves the configuration in memory as it was.
    EXPECT_EQ(server.config().server.heartbeat_interval, config.server.heartbeat_interval);

    auto changed = server.config();
    const auto new_port = velkora::test::unused_loopback_port();
    changed.server.api_port = new_port;
    log::Capture capture;
    ASSERT_TRUE(await(server.save_config(changed)));
    EXPECT_TRUE(capture.contains("[desktop] Config saved to " + config_path_.string()));
    // The status shows the saved port at once, although the server has not been restarted yet.
    EXPECT_EQ(server.status().api_port, new_port);
    EXPECT_TRUE(server.running());
    auto reread = config::AppConfig::load(config_path_);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->server.api_port, new_port);
    // Exactly read and write for the owner, nothing for group or others; the mask drops special
    // bits such as set-uid. The file carries the JWT secret.
    EXPECT_EQ(fs::status(config_path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    log::Capture restart;
    ASSERT_TRUE(await(server.restart()));
    EXPECT_TRUE(restart.contains(fmt::format("[desktop] Server started (API :{}, WS :{})", new_port,
                                             config.server.ws_port)));
    await(server.stop());
}

// With nothing running, restart skips the stop half entirely, hence no stopping line.
TEST_F(DesktopFixture, ARestartWhileStoppedStartsTheServer) {
    auto server = make_controller(test_config());
    log::Capture capture;
    ASSERT_TRUE(await(server.restart()));
    EXPECT_TRUE(server.running());
    EXPECT_FALSE(capture.contains("[desktop] Stopping embedded OCPP server..."));
    EXPECT_TRUE(capture.contains("[desktop] Starting embedded OCPP server..."));
    await(server.stop());
}

TEST_F(DesktopFixture, AStopThatTakesTooLongLetsGoOfTheControllerAndEndsInTheBackground) {
    ControllerSettings settings;
    // Far below the 20 ms shutdown pause that make_controller sets, so the stop overruns its
    // limit. make_controller leaves this field alone.
    settings.stop_timeout = 1ms;
    auto server = make_controller(test_config(), std::move(settings));
    ASSERT_TRUE(await(server.start()));
    log::Capture capture;
    await(server.stop());
    EXPECT_TRUE(capture.contains(log::Level::warn, "[desktop] Server still stopping after 1 ms"));
    EXPECT_FALSE(server.running());
    // Polls for up to 200 × 25 ms, 5 seconds. Waiting here also lets the background shutdown
    // finish before the fixture removes the directory it works in.
    for (int i = 0; i < 200 && !capture.contains("👋 Velkora CSMS shutdown complete"); ++i)
        std::this_thread::sleep_for(25ms);
    EXPECT_TRUE(capture.contains("👋 Velkora CSMS shutdown complete"));
    // A stop that ran out of time logs the warning in place of this line, and the late end of the
    // shutdown does not add it.
    EXPECT_FALSE(capture.contains("[desktop] Server stopped"));
}

TEST_F(DesktopFixture, AnUnreadableFileLeavesTheDefaultsInMemoryAndNoStartUsesThem) {
    // An ofstream creates no directories, and here AppConfig::save is not called to do it.
    fs::create_directories(config_path_.parent_path());
    std::ofstream(config_path_) << "[server\napi_port = 1\n";
    auto server = EmbeddedServer::create(runtime_, config_path_);
    EXPECT_EQ(server.config(), config::AppConfig::defaults());
    EXPECT_FALSE(server.running());
    // Failing to read the file at creation is not recorded as a start error, since no start has
    // been tried; the start below is what gets refused.
    EXPECT_EQ(server.status().start_error, std::nullopt);
    EXPECT_FALSE(await(server.start()));
    EXPECT_FALSE(server.running());
}

}  // namespace
}  // namespace velkora::desktop::test
