// The 1.6 handler over a migrated SQLite file with the real services: what a station sends, what
// it is answered, what the database holds afterwards and which live events went out.
#include "application/charging/commands/command_sender.hpp"
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "application/charging/services/billing.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/session/registry.hpp"
#include "application/charging/session_stop.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/sql/db_store.hpp"
#include "integration/database/db_test_support.hpp"
#include "interfaces/ws/negotiator.hpp"
#include "shared/logging/log.hpp"
#include "support/fake_station.hpp"
#include "support/run_async.hpp"

#include <exception>
#include <functional>

#include <SQLiteCpp/SQLiteCpp.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velkora::app {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using infra::db::testing::TempDir;
using nlohmann::json;

// Drives one real v16 handler for station CP1 over a migrated temporary SQLite file and observes
// it from three sides: the answer frame from send(), the rows through scalar(), and the live
// events through event_kinds() and last_event(). The handler is given the same service objects the
// fixture holds, so tests can also act on billing, limits and commands directly. Test bodies are
// coroutines passed to run(), which may be called several times in one test and keeps the database
// between calls. Events must be drained with event_kinds() before last_event() can find them.
class V16SessionTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the database is open and migrated before
    // the services take it. The subscription is made before any frame is handled, so nothing
    // published by a test is missed. The 30 s response timeout is far longer than the tests' own
    // waits, so an unanswered command does not time out within them.
    V16SessionTest()
        : db_(open_quietly(dir_.file("velkora.db"))),
          repositories_(std::make_shared<infra::db::DbStore>(db_)),
          charge_points_(std::make_shared<ChargePointService>(repositories_)),
          billing_(std::make_shared<BillingService>(repositories_)),
          registry_(SessionRegistry::shared()),
          commands_(create_command_sender(registry_, CommandSender::Settings{.response_timeout = 30s})),
          events_(create_event_bus()),
          subscriber_(events_->subscribe()),
          handler_("CP1", OcppServices{charge_points_, billing_, commands_, events_}) {}

    // The destructor body runs before any member is destroyed, so the database is closed while its
    // directory still exists and the io_context is still alive.
    ~V16SessionTest() override { db_.close(); }

    static infra::db::DbConnection open_quietly(const std::string& path) {
        // Set before the open so that the filter already applies while the connection and the
        // migrations run.
        log::set_filter("warn");
        auto db = infra::db::testing::open_db(path);
        // Throws because an ASSERT macro needs a void function and this one returns a value from
        // the constructor's initialiser list. GoogleTest reports an exception from a fixture
        // constructor as a failure and skips the test body.
        if (auto up = infra::db::Migrator::up_sync(db); !up) throw std::runtime_error(up.error().message());
        return db;
    }

    // Sends one frame and gives the answer frame as JSON (null when nothing is answered).
    asio::awaitable<json> send(std::string frame) {
        // The frame is taken by value: a coroutine may suspend here, and a reference to a caller's
        // temporary string could dangle.
        auto answer = co_await handler_.handle(frame);
        // An answer that is not valid JSON makes parse throw, and run() rethrows that into the
        // test. Callers recognise "no answer" with is_null().
        co_return answer ? json::parse(*answer) : json();
    }

    // The kinds of the live events published so far, in order.
    std::vector<std::string> event_kinds() {
        // Reading takes events out of the subscriber, so a call returns just what arrived since
        // the previous call. Tests use a bare call to throw away the events of their setup.
        std::vector<std::string> kinds;
        // try_receive does not wait: an event published after this loop ends is left for the next
        // call.
        while (auto received = subscriber_.try_receive()) {
            // Received items that hold something other than an event are skipped and leave no
            // trace in the result.
            if (auto* message = std::get_if<EventPtr>(&*received)) {
                kinds.emplace_back(kind_name((*message)->event));
                // Keeps the event after it has left the queue, so last_event() still finds events
                // whose kinds a test discarded.
                events_seen_.push_back(*message);
            }
        }
        return kinds;
    }
    // Returns the newest event of type E among those event_kinds() has already drained, or null
    // when there is none. Events still waiting in the subscriber are not seen. The pointer refers
    // to an event held by events_seen_.
    template <class E>
    const E* last_event() const {
        // Walks backwards so that the latest of several events of the same type wins, for example
        // the raised bill over the first one.
        for (auto it = events_seen_.rbegin(); it != events_seen_.rend(); ++it) {
            if (auto* event = std::get_if<E>(&(*it)->event)) return event;
        }
        return nullptr;
    }

    // Gives the first column of the first row as text. A missing row, a NULL and a failed query
    // each return their own marker, so a failing comparison shows which of them happened. Further
    // rows are ignored, which is why several tests clear the table or select by id.
    std::string scalar(const std::string& sql) {
        auto value = db_.run_sync([&](SQLite::Database& c) {
            SQLite::Statement statement(c, sql);
            if (!statement.executeStep()) return std::string("<no row>");
            // In SQLite, joining values with || yields NULL as soon as one of them is NULL. A
            // combined query with one unset column therefore comes back as the single text NULL,
            // unless the query replaces it with ifnull.
            return statement.getColumn(0).isNull() ? std::string("NULL") : statement.getColumn(0).getString();
        });
        return value ? *value : "<error: " + value.error().message() + ">";
    }
    // Returns void because ASSERT_TRUE needs it. A failure ends only this helper, and the calling
    // test goes on.
    void exec(const std::string& sql) {
        // SQLite's exec runs several statements separated by semicolons, which one test uses to
        // clear two tables in one call.
        auto done = db_.run_sync([&](SQLite::Database& c) { c.exec(sql); });
        ASSERT_TRUE(done) << done.error().message();
    }

    // Boot, connector 1 Available and priced 250 per kWh, a transaction started at 1000 Wh.
    asio::awaitable<std::int64_t> start_session() {
        // The order matters: the status frame comes before the price because an UPDATE that
        // matches no connector row succeeds without changing anything, and the session would then
        // be billed at no price.
        co_await send(R"([2,"b","BootNotification",{"chargePointVendor":"Volt","chargePointModel":"X1"}])");
        co_await send(R"([2,"s","StatusNotification",{"connectorId":1,"errorCode":"NoError","status":"Available"}])");
        // The price is stored in hundredths: 250 here appears as 2.5 in the billing event.
        exec("UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = 'CP1' AND connector_id = 1");
        auto started = co_await send(
            R"([2,"t","StartTransaction",{"connectorId":1,"idTag":"TAG1","meterStart":1000,"timestamp":"2025-03-01T10:00:00Z"}])");
        // Throws when the answer carries no numeric transaction id, so a refused start fails the
        // test at once instead of running on with a wrong id.
        co_return started[2]["transactionId"].get<std::int64_t>();
    }

    // Builds a stop at a fixed time, one hour after the start that start_session() sends. The
    // extra text is pasted into the payload object as it is, so it must begin with a comma, as in
    // ,"reason":"Remote". The message id is always x, so repeated stops share it too.
    static std::string stop_frame(std::int64_t transaction_id, int meter_stop, const std::string& extra = "") {
        return R"([2,"x","StopTransaction",{"transactionId":)" + std::to_string(transaction_id) +
               R"(,"meterStop":)" + std::to_string(meter_stop) + R"(,"timestamp":"2025-03-01T11:00:00Z")" + extra +
               "}]";
    }

    // Runs one test coroutine to its end; tasks it spawned are abandoned.
    void run(const std::function<asio::awaitable<void>(asio::io_context&)>& body) {
        // The completion handler stores an exception from the body here, because it has to cross
        // from the event loop back to the test.
        std::exception_ptr failure;
        // The previous run() left the context stopped. Without restart the next io_.run() would
        // return at once and the body would never execute, which matters to the tests that call
        // run() once per case.
        io_.restart();
        asio::co_spawn(io_, body(io_), [&](std::exception_ptr e) {
            failure = e;
            // Ends the loop as soon as the body is done. Otherwise io_.run() would keep going
            // while any spawned task or timer still had work.
            io_.stop();
        });
        io_.run();
        // Rethrown after the loop has ended, so GoogleTest reports it as a failure of the running
        // test.
        if (failure) std::rethrow_exception(failure);
    }

    // First member, so destroyed last: the database's worker threads, joined when the last
    // connection handle goes, may still be finishing completions bound to it.
    asio::io_context io_;
    // Declared before the database so that it is destroyed after it.
    TempDir dir_;
    infra::db::DbConnection db_;
    std::shared_ptr<infra::db::DbStore> repositories_;
    std::shared_ptr<ChargePointService> charge_points_;
    std::shared_ptr<BillingService> billing_;
    std::shared_ptr<SessionRegistry> registry_;
    std::shared_ptr<CommandSender> commands_;
    std::shared_ptr<EventBus> events_;
    // Receives from the bus shared by every handler a test builds from these services, not just
    // from handler_.
    EventSubscriber subscriber_;
    // Bound to CP1; a test that needs a second station builds another handler from the same
    // services.
    v16::Handler handler_;
    // Filled by event_kinds() and searched by last_event(); it grows through the whole test and is
    // not cleared between runs.
    std::vector<EventPtr> events_seen_;
};

// Follows one charge from boot to bill. The answers are checked while the frames are sent, the
// stored rows and the event order afterwards.
TEST_F(V16SessionTest, FullSessionIsStoredBilledAndAnnouncedInOrder) {
    run([&](asio::io_context&) -> asio::awaitable<void> {
        auto boot = co_await send(R"([2,"b1","BootNotification",{"chargePointVendor":"Volt","chargePointModel":"X1","firmwareVersion":"1.2"}])");
        // In OCPP-J a leading 3 marks a result, and the second element repeats the id of the
        // request. A GoogleTest ASSERT contains a plain return, which a coroutine may not have,
        // hence the CO_ASSERT form.
        CO_ASSERT_EQ(boot[0], 3);
        EXPECT_EQ(boot[1], "b1");
        EXPECT_EQ(boot[2]["status"], "Accepted");
        EXPECT_EQ(boot[2]["interval"], 300);
        EXPECT_TRUE(boot[2]["currentTime"].get<std::string>().ends_with("Z"));

        auto status = co_await send(R"([2,"s1","StatusNotification",{"connectorId":1,"errorCode":"NoError","status":"Available"}])");
        EXPECT_EQ(status, json::parse(R"([3,"s1",{}])"));
        exec("UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = 'CP1' AND connector_id = 1");

        // Authorize answers only: the unknown tag is not stored by it.
        auto authorized = co_await send(R"([2,"a1","Authorize",{"idTag":"TAG1"}])");
        EXPECT_EQ(authorized, json::parse(R"([3,"a1",{"idTagInfo":{"status":"Invalid"}}])"));
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM id_tags"), "0");

        auto started = co_await send(
            R"([2,"t1","StartTransaction",{"connectorId":1,"idTag":"TAG1","meterStart":1000,"timestamp":"2025-03-01T10:00:00Z"}])");
        // The same tag that Authorize just answered with Invalid is accepted here: the start
        // registers an unknown tag, as the row checked below shows.
        CO_ASSERT_EQ(started[2]["idTagInfo"]["status"], "Accepted");
        const auto id = started[2]["transactionId"].get<std::int64_t>();
        EXPECT_GT(id, 0);
        EXPECT_EQ(scalar("SELECT status FROM id_tags WHERE id_tag = 'TAG1'"), "Accepted");

        // The first sample names no measurand, which in OCPP 1.6 means the imported energy
        // register. Its 6.5 kWh is stored as 6500 Wh, the 7.4 kW reaches the event as 7400 W, and
        // the SoC sample goes to its own column.
        auto metered = co_await send(R"([2,"m1","MeterValues",{"connectorId":1,"transactionId":)" + std::to_string(id) +
                                     R"(,"meterValue":[{"timestamp":"2025-03-01T10:30:00Z","sampledValue":[{"value":"6.5","unit":"kWh"},{"value":"7.4","measurand":"Power.Active.Import","unit":"kW"},{"value":"41","measurand":"SoC"}]}]}])");
        EXPECT_EQ(metered, json::parse(R"([3,"m1",{}])"));
        EXPECT_EQ(scalar("SELECT last_meter_value FROM transactions WHERE id = " + std::to_string(id)), "6500");
        EXPECT_EQ(scalar("SELECT current_soc FROM transactions WHERE id = " + std::to_string(id)), "41");

        // The session used 13345 - 1000 = 12345 Wh.
        auto stopped = co_await send(stop_frame(id, 13345, R"(,"idTag":"TAG1","reason":"EVDisconnected")"));
        EXPECT_EQ(stopped, json::parse(R"([3,"x",{"idTagInfo":{"status":"Accepted"}}])"));
    });

    const auto where = " FROM transactions WHERE charge_point_id = 'CP1'";
    EXPECT_EQ(scalar("SELECT status" + std::string(where)), "Completed");
    EXPECT_EQ(scalar("SELECT meter_stop" + std::string(where)), "13345");
    EXPECT_EQ(scalar("SELECT stop_reason" + std::string(where)), "EVDisconnected");
    EXPECT_EQ(scalar("SELECT billing_status" + std::string(where)), "Calculated");
    // 12.345 kWh times 250 is 3086.25, kept as the whole number 3086. The event carries the same
    // amount divided by 100, which is 30.86.
    EXPECT_EQ(scalar("SELECT total_cost" + std::string(where)), "3086");  // 12345 Wh at 250 per kWh
    EXPECT_EQ(scalar("SELECT currency" + std::string(where)), "UZS");
    // The connector's running total receives the energy of the session, not the meter reading of
    // 13345.
    EXPECT_EQ(scalar("SELECT total_energy_wh FROM connectors WHERE charge_point_id = 'CP1'"), "12345");
    EXPECT_EQ(scalar("SELECT total_transaction_count FROM connectors WHERE charge_point_id = 'CP1'"), "1");
    EXPECT_EQ(scalar("SELECT firmware_version FROM charge_points WHERE id = 'CP1'"), "1.2");

    // The first drain of this test, so it covers everything since the boot. The bill is announced
    // before the stop, and each frame gives one event except the stop, which gives both.
    EXPECT_EQ(event_kinds(), (std::vector<std::string>{"BootNotification", "ConnectorStatusChanged",
                                                       "AuthorizationResult", "TransactionStarted",
                                                       "MeterValuesReceived", "TransactionBilled",
                                                       "TransactionStopped"}));
    const auto* meter = last_event<MeterValuesEvent>();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->energy_wh, 6500.0);
    // Consumed energy counts from the meter at the start: 6500 - 1000 = 5500 Wh.
    EXPECT_EQ(meter->energy_consumed_wh, 5500.0);
    EXPECT_EQ(meter->power_w, 7400.0);
    const auto* billed = last_event<TransactionBilledEvent>();
    ASSERT_NE(billed, nullptr);
    EXPECT_DOUBLE_EQ(billed->energy_kwh, 12.345);
    EXPECT_DOUBLE_EQ(billed->total_cost, 30.86);
    EXPECT_EQ(billed->price_per_kwh, 2.5);
    // The bill bears the station's own stop time from the frame, not the time at which the server
    // handled it.
    EXPECT_EQ(shared::format_rfc3339_z(billed->timestamp), "2025-03-01T11:00:00Z");
    const auto* stopped = last_event<TransactionStoppedEvent>();
    ASSERT_NE(stopped, nullptr);
    EXPECT_DOUBLE_EQ(stopped->energy_consumed_kwh, 12.345);
    EXPECT_DOUBLE_EQ(stopped->total_cost, 30.86);
    EXPECT_EQ(stopped->reason, "EVDisconnected");
    EXPECT_EQ(stopped->id_tag, "TAG1");
}

// The messages of the captured lines that log a bill, in order.
std::vector<std::string> billing_lines(const log::Capture& capture) {
    std::vector<std::string> out;
    // The search text leaves out the first letter so that it matches both "Billing calculated" at
    // the head of a message and "billing calculated" inside one.
    for (const auto& record : capture.records())
        if (record.message.find("illing calculated") != std::string::npos) out.push_back(record.message);
    return out;
}

// A station may resend a stop it believes was lost. The second frame carries a higher reading
// here, so billing it again would show up in the reading, the cost and the counters.
TEST_F(V16SessionTest, RepeatedStopTransactionBillsOnce) {
    log::Capture capture;
    run([&](asio::io_context&) -> asio::awaitable<void> {
        const auto id = co_await start_session();
        // Drops the events of the setup, so the check after the run sees just those of the two
        // stops.
        event_kinds();
        auto first = co_await send(stop_frame(id, 5000));
        // Answered like the first stop, so the station can drop the message from its queue; the
        // 9000 it reports is ignored.
        auto second = co_await send(stop_frame(id, 9000));
        EXPECT_EQ(first[2]["idTagInfo"]["status"], "Accepted");
        EXPECT_EQ(second[2]["idTagInfo"]["status"], "Accepted");
    });
    EXPECT_EQ(event_kinds(), (std::vector<std::string>{"TransactionBilled", "TransactionStopped"}));
    EXPECT_EQ(scalar("SELECT meter_stop FROM transactions"), "5000");
    EXPECT_EQ(scalar("SELECT total_cost FROM transactions"), "1000");  // 4000 Wh at 250
    EXPECT_EQ(scalar("SELECT total_transaction_count FROM connectors WHERE connector_id = 1"), "1");
    EXPECT_EQ(scalar("SELECT total_energy_wh FROM connectors WHERE connector_id = 1"), "4000");
    // The bill is logged once: its own line, then the station's; the repeated stop logs none.
    EXPECT_EQ(billing_lines(capture), (std::vector<std::string>{"Transaction billing calculated (connector pricing)",
                                                                "Transaction billing calculated"}));
}

// Covers the two bills of one session: a provisional one when the remote stop is accepted, then a
// correction from the station's final reading.
TEST_F(V16SessionTest, FinalReadingRaisesTheSessionARemoteStopClosedEarlyOnce) {
    log::Capture capture;
    std::int64_t id = 0;
    run([&](asio::io_context&) -> asio::awaitable<void> {
        id = co_await start_session();
        // This reading becomes the provisional end of the session, as no later one is held when
        // the remote stop closes it.
        co_await send(R"([2,"m","MeterValues",{"connectorId":1,"transactionId":)" + std::to_string(id) +
                      R"(,"meterValue":[{"timestamp":"2025-03-01T10:30:00Z","sampledValue":[{"value":"48100"}]}]}])");
        event_kinds();
        // The station accepted a remote stop: closed at once at the last reading held.
        SessionStop stops(*billing_, *events_);
        // Called directly in place of a real command exchange, so no connected station is needed.
        co_await complete_remote_stop(stops, *repositories_, "CP1", static_cast<std::int32_t>(id));
        EXPECT_EQ(event_kinds(), (std::vector<std::string>{"TransactionBilled", "TransactionStopped"}));
        // 48100 - 1000 = 47100 Wh, and 47.1 kWh times 250 is 11775.
        EXPECT_EQ(scalar("SELECT meter_stop || ' ' || total_cost FROM transactions"), "48100 11775");

        // Its own stop brings the final reading; the answer is as for any stop.
        auto final_stop = co_await send(stop_frame(id, 48400, R"(,"reason":"Remote")"));
        EXPECT_EQ(final_stop[2]["idTagInfo"]["status"], "Accepted");
        // The higher reading gives a new bill but no second TransactionStopped: the session had
        // already ended, so listeners hear of its stop once.
        EXPECT_EQ(event_kinds(), (std::vector<std::string>{"TransactionBilled"}));
        // Repeated, and a lower reading: nothing changes.
        for (const int meter : {48400, 48200}) {
            // 48400 equals the stored reading and 48200 is below it. Both are answered with
            // Accepted and publish nothing.
            auto again = co_await send(stop_frame(id, meter, R"(,"reason":"Remote")"));
            EXPECT_EQ(again[2]["idTagInfo"]["status"], "Accepted");
        }
        EXPECT_TRUE(event_kinds().empty());
    });
    // Finds the second bill, since last_event() searches from the newest: 48400 - 1000 = 47400 Wh,
    // which costs 11850, or 118.5 in the event.
    const auto* billed = last_event<TransactionBilledEvent>();
    ASSERT_NE(billed, nullptr);
    EXPECT_DOUBLE_EQ(billed->energy_kwh, 47.4);
    EXPECT_DOUBLE_EQ(billed->total_cost, 118.5);
    EXPECT_EQ(shared::format_rfc3339_z(billed->timestamp), "2025-03-01T11:00:00Z");
    EXPECT_TRUE(capture.contains(log::Level::info, "Final meter reading completed the stopped transaction"));
    // The remote stop's bill is logged once, after its stop, with its own line; the final reading's
    // bill once, with the raised line.
    const auto remote = "[CP1] Billing calculated for transaction " + std::to_string(id) + ": 117.75 UZS";
    EXPECT_EQ(billing_lines(capture), (std::vector<std::string>{"Transaction billing calculated (connector pricing)",
                                                                remote,
                                                                "Transaction billing calculated (connector pricing)"}));
    std::vector<std::string> messages;
    for (const auto& record : capture.records()) messages.push_back(record.message);
    // Gives the position of the first message equal to the text, or the number of messages when it
    // is absent. A missing left-hand message therefore fails the comparison below. The pricing
    // line occurs twice, and the first occurrence is the one from the remote stop.
    const auto at = [&](const std::string& text) { return std::ranges::find(messages, text) - messages.begin(); };
    EXPECT_LT(at("[CP1] Transaction " + std::to_string(id) + " stopped proactively after RemoteStop accepted"),
              at("Transaction billing calculated (connector pricing)"));
    // The stop reason stays RemoteStop although the final frame says Remote: the late stop
    // corrects the figures and not the cause.
    EXPECT_EQ(scalar("SELECT status || ' ' || meter_stop || ' ' || energy_consumed || ' ' || total_cost || ' ' || "
                     "stop_reason FROM transactions"),
              "Completed 48400 47400 11850 RemoteStop");
    // The counters hold the corrected session once. Adding both bills in full would give 47100 +
    // 47400 = 94500 Wh and two transactions.
    EXPECT_EQ(scalar("SELECT total_energy_wh || ' ' || total_amount || ' ' || total_transaction_count || ' ' || "
                     "shift_energy_wh || ' ' || shift_amount || ' ' || shift_transaction_count FROM connectors"),
              "47400 11850 1 47400 11850 1");
}

// The station's own stop is final: a later higher reading raises nothing. The operator's forced
// stop (zero energy, the station not told) is completed by the station's own final reading, once.
TEST_F(V16SessionTest, OnlyASessionTheServerClosedEarlyIsRaisedByTheStationsFinalReading) {
    // Both cases receive the same later stops, 9000 and then 12000; only the way the session was
    // first closed differs.
    struct Case {
        const char* name;
        // True closes the session through force_stop on the server, false through the station's
        // own stop at 5000.
        bool forced;
        const char* want;  // meter_stop, energy_consumed, total_cost
        std::vector<std::string> events;  // of the later stops
    };
    // The station stop keeps 5000 - 1000 = 4000 Wh and costs 1000. The forced stop takes the first
    // later reading, 9000 - 1000 = 8000 Wh for 2000, and ignores the 12000 that follows.
    const Case cases[] = {{"station stop", false, "5000 4000 1000", {}},
                          {"forced stop", true, "9000 8000 2000", {"TransactionBilled"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below read the table without a WHERE clause, so it may hold only the session
        // of the current case.
        exec("DELETE FROM transactions");
        std::int64_t id = 0;
        run([&](asio::io_context&) -> asio::awaitable<void> {
            id = co_await start_session();
            if (c.forced) {
                SessionStop stops(*billing_, *events_);
                auto forced = co_await force_stop(stops, *repositories_, static_cast<std::int32_t>(id));
                // Confirms that the forced stop really closed an open session; otherwise the later
                // 9000 would be an ordinary first stop and prove nothing.
                CO_ASSERT_TRUE(forced && forced->kind == ForceStopResult::Kind::stopped);
            } else {
                co_await send(stop_frame(id, 5000));
            }
            // Leaves just the events of the two later stops for the comparison with c.events.
            event_kinds();
            co_await send(stop_frame(id, 9000));
            co_await send(stop_frame(id, 12000));  // taken once: a repeat changes nothing
        });
        EXPECT_EQ(event_kinds(), c.events);
        EXPECT_EQ(scalar("SELECT meter_stop || ' ' || energy_consumed || ' ' || total_cost FROM transactions"), c.want);
        EXPECT_EQ(scalar("SELECT total_energy_wh || ' ' || total_amount || ' ' || total_transaction_count "
                         "FROM connectors WHERE connector_id = 1 AND charge_point_id = 'CP1'"),
                  c.forced ? "8000 2000 1" : "4000 1000 1");
        // The connector row survives the deletion of the transactions, so its totals would carry
        // over into the next case.
        exec("UPDATE connectors SET total_energy_wh = 0, total_amount = 0, total_transaction_count = 0");
    }
}

// After a remote stop the station's own stop is the final reading, taken once: later stops of
// that session, higher or not, change nothing and are answered as a repeated stop. The first one
// is taken also when it raises nothing.
TEST_F(V16SessionTest, TheFinalReadingAfterARemoteStopCompletesTheBillOnce) {
    // Each case starts at 1000, is closed remotely at 3000, and then receives the listed stop
    // readings in order.
    struct Case {
        const char* name;
        std::vector<int> readings;
        std::vector<std::string> events;
        const char* row;       // meter_stop, energy_consumed, total_cost, final_reading_taken
        const char* counters;  // total energy, amount, sessions
    };
    // The first case rises from 3000 to 5000, giving 4000 Wh for 1000, and ignores the 7000. In
    // the second, 2500 lies below 3000 and raises nothing, yet it uses up the single final
    // reading, so the 9000 after it is ignored and the bill stays at 2000 Wh for 500.
    const Case cases[] = {
        {"higher, repeated, higher", {5000, 5000, 7000}, {"TransactionBilled"}, "5000 4000 1000 1", "4000 1000 1"},
        {"lower, then higher", {2500, 9000}, {}, "3000 2000 500 1", "2000 500 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM transactions");
        // Puts the totals back to zero so that the expected counters describe this case alone.
        exec("UPDATE connectors SET total_energy_wh = 0, total_amount = 0, total_transaction_count = 0");
        run([&](asio::io_context&) -> asio::awaitable<void> {
            const auto id = co_await start_session();
            co_await send(R"([2,"m","MeterValues",{"connectorId":1,"transactionId":)" + std::to_string(id) +
                          R"(,"meterValue":[{"timestamp":"2025-03-01T10:30:00Z","sampledValue":[{"value":"3000"}]}]}])");
            SessionStop stops(*billing_, *events_);
            co_await complete_remote_stop(stops, *repositories_, "CP1", static_cast<std::int32_t>(id));
            // The flag is still 0 after the remote stop: closing the session on the server does
            // not count as the station's final reading.
            EXPECT_EQ(scalar("SELECT meter_stop || ' ' || total_cost || ' ' || final_reading_taken FROM transactions"),
                      "3000 500 0");
            event_kinds();
            // The answer is the same for a reading that is taken and one that is ignored, so the
            // station cannot tell them apart.
            for (const int meter : c.readings) {
                auto answer = co_await send(stop_frame(id, meter, R"(,"idTag":"TAG1","reason":"Remote")"));
                EXPECT_EQ(answer[2]["idTagInfo"]["status"], "Accepted");
            }
        });
        // One bill at most, from the reading that raised the session, and no second
        // TransactionStopped.
        EXPECT_EQ(event_kinds(), c.events);
        EXPECT_EQ(scalar("SELECT meter_stop || ' ' || energy_consumed || ' ' || total_cost || ' ' || "
                         "final_reading_taken FROM transactions"),
                  c.row);
        EXPECT_EQ(scalar("SELECT total_energy_wh || ' ' || total_amount || ' ' || total_transaction_count "
                         "FROM connectors WHERE connector_id = 1"),
                  c.counters);
    }
}

// A station moves only its own sessions: another station's transaction id is to it an unknown
// one (the same answers and log lines), with a warning that names both stations.
TEST_F(V16SessionTest, AnotherStationsStopOrMeterValuesMoveNothing) {
    log::Capture capture;
    std::int64_t id = 0;
    // Built from the same services as the fixture's handler, so both stations share one database
    // and one event bus, and the subscriber hears them both.
    v16::Handler evil("CP-EVIL", OcppServices{charge_points_, billing_, commands_, events_});
    // The counterpart of send() for the second station. It is kept in a variable because a
    // coroutine lambda reads its captures from the lambda object, which must outlive every await.
    auto as_evil = [&](std::string frame) -> asio::awaitable<json> {
        auto answer = co_await evil.handle(frame);
        co_return answer ? json::parse(*answer) : json();
    };
    run([&](asio::io_context&) -> asio::awaitable<void> {
        id = co_await start_session();
        // The second station boots as a normal one, so what stops it below is the ownership of the
        // session and not an unknown station.
        co_await as_evil(R"([2,"b","BootNotification",{"chargePointVendor":"Evil","chargePointModel":"E"}])");
        event_kinds();
        // Without a tag there is nothing to verify, so the stop is answered with Accepted although
        // it moves nothing. With a tag the answer is Invalid, even though TAG1 did start the
        // session, because to this station the session is not found.
        const auto untagged = co_await as_evil(stop_frame(id, 900000));
        EXPECT_EQ(untagged[2]["idTagInfo"]["status"], "Accepted");
        const auto tagged = co_await as_evil(stop_frame(id, 900000, R"(,"idTag":"TAG1")"));
        EXPECT_EQ(tagged[2]["idTagInfo"]["status"], "Invalid");
        const auto metered = co_await as_evil(
            R"([2,"m","MeterValues",{"connectorId":1,"transactionId":)" + std::to_string(id) +
            R"(,"meterValue":[{"timestamp":"2025-03-01T10:30:00Z","sampledValue":[{"value":"900000"}]}]}])");
        // Meter values have no status in their answer, so a refused reading gets the same empty
        // object as a stored one.
        EXPECT_EQ(metered[2], json::object());
    });
    // The session is still open with no reading and no cost. ifnull turns the unset columns into
    // dashes, since one NULL would make the whole joined text NULL.
    EXPECT_EQ(scalar("SELECT status || ' ' || ifnull(last_meter_value, '-') || ' ' || ifnull(total_cost, '-') "
                     "FROM transactions"),
              "Active - -");
    EXPECT_EQ(scalar("SELECT total_energy_wh || ' ' || total_transaction_count FROM connectors WHERE "
                     "charge_point_id = 'CP1'"),
              "0 0");
    // The reading is still announced live although it was not stored; neither a bill nor a stop is
    // published.
    EXPECT_EQ(event_kinds(), (std::vector<std::string>{"MeterValuesReceived"}));
    int warnings = 0;
    for (const auto& record : capture.records()) {
        if (record.message != "Transaction belongs to another charge point") continue;
        ++warnings;
        EXPECT_EQ(record.level, log::Level::warn);
        // Compared as an ordered list, so the order of the log fields is part of the check as well
        // as their values.
        const std::vector<std::pair<std::string, std::string>> fields{
            {"charge_point_id", "CP-EVIL"}, {"transaction_id", std::to_string(id)}, {"owner_charge_point_id", "CP1"}};
        EXPECT_EQ(record.fields, fields);
    }
    // One warning for each of the three frames: the stop without a tag, the stop with one, and the
    // meter values.
    EXPECT_EQ(warnings, 3);
    // These are the lines a transaction id that does not exist would cause, so the log follows the
    // same path as for an unknown one.
    EXPECT_TRUE(capture.contains(log::Level::warn, "Cannot verify id_tag — transaction not found in DB"));
    EXPECT_TRUE(capture.contains(log::Level::error, "Failed to stop transaction"));
    EXPECT_TRUE(capture.contains(log::Level::error, "Failed to update meter data"));
    // Its own sessions it still stops.
    run([&](asio::io_context&) -> asio::awaitable<void> {
        // The refused frames left the session usable by its owner: 3000 - 1000 = 2000 Wh, which
        // costs 500.
        auto own = co_await send(stop_frame(id, 3000));
        EXPECT_EQ(own[2]["idTagInfo"]["status"], "Accepted");
    });
    EXPECT_EQ(scalar("SELECT status || ' ' || total_cost FROM transactions"), "Completed 500");
}

// Sessions on connectors the station never announced are billed like any other, also past the
// per-station cap of stored connectors (the connector is added for the bill).
TEST_F(V16SessionTest, StopsOnConnectorsNeverAnnouncedAreBilledAndCounted) {
    // start_session() does not fit here because it announces connector 1 and sets its price.
    struct Case {
        const char* name;
        int connector;
        int stored_before;  // connectors the station has already
    };
    // The second case stores connectors 1 to 128 first, so 129 is the first number beyond them.
    const Case cases[] = {{"unannounced", 7, 0}, {"past the cap", 129, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM transactions; DELETE FROM connectors;");
        // The recursive query yields its first row before it tests the limit, so running it for 0
        // would still insert connector 1.
        if (c.stored_before > 0) {
            exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(c.stored_before) +
                 ") INSERT INTO connectors (charge_point_id, connector_id, status, updated_at) "
                 "SELECT 'CP1', i, 'Available', '2025-03-01T10:00:00Z' FROM n");
        }
        // No StatusNotification is sent, so the connector is first named by the StartTransaction
        // frame itself.
        run([&](asio::io_context&) -> asio::awaitable<void> {
            co_await send(R"([2,"b","BootNotification",{"chargePointVendor":"Volt","chargePointModel":"X1"}])");
            auto started = co_await send(R"([2,"t","StartTransaction",{"connectorId":)" + std::to_string(c.connector) +
                                         R"(,"idTag":"TAG1","meterStart":1000,"timestamp":"2025-03-01T10:00:00Z"}])");
            const auto id = started[2]["transactionId"].get<std::int64_t>();
            CO_ASSERT_TRUE(id > 0);
            auto stopped = co_await send(stop_frame(id, 3500));
            EXPECT_EQ(stopped[2]["idTagInfo"]["status"], "Accepted");
        });
        // 3500 - 1000 = 2500 Wh. The cost is 0 because no price was set for this connector, yet
        // the bill counts as calculated.
        EXPECT_EQ(scalar("SELECT status || ' ' || energy_consumed || ' ' || total_cost || ' ' || billing_status "
                         "FROM transactions"),
                  "Completed 2500 0 Calculated");
        // The connector row exists by now in both cases and holds this session, which shows that
        // billing added it.
        EXPECT_EQ(
            scalar("SELECT total_energy_wh || ' ' || total_transaction_count FROM connectors WHERE connector_id = " +
                   std::to_string(c.connector)),
            "2500 1");
    }
}

// The meter ends 600 Wh below its start, as it might after a replacement or a reset. The session
// must still close and be counted.
TEST_F(V16SessionTest, AReadingBelowTheStartBillsZeroWithAWarningAndStoresNoNegativeEnergy) {
    log::Capture capture;
    run([&](asio::io_context&) -> asio::awaitable<void> {
        const auto id = co_await start_session();  // meter start 1000
        event_kinds();
        auto stopped = co_await send(stop_frame(id, 400));
        EXPECT_EQ(stopped[2]["idTagInfo"]["status"], "Accepted");
    });
    EXPECT_TRUE(capture.contains(log::Level::warn, "Negative energy billed as 0"));
    // The reading is stored as the station sent it, 400, while the energy derived from it is held
    // at 0, so totals cannot shrink.
    EXPECT_EQ(scalar("SELECT meter_stop || ' ' || energy_consumed || ' ' || total_cost || ' ' || billing_status "
                     "FROM transactions"),
              "400 0 0 Calculated");
    EXPECT_EQ(scalar("SELECT total_energy_wh || ' ' || total_amount || ' ' || total_transaction_count FROM connectors"),
              "0 0 1");
    // A bill of zero is announced like any other.
    EXPECT_EQ(event_kinds(), (std::vector<std::string>{"TransactionBilled", "TransactionStopped"}));
    EXPECT_EQ(last_event<TransactionStoppedEvent>()->energy_consumed_kwh, 0.0);
}

// A reading that is no register value, or one that runs backwards, is answered as any reading but
// never stored: one warning names the station, and the live event carries no consumed energy for it.
TEST_F(V16SessionTest, ImplausibleAndBackwardReadingsAreNotStoredAndSayWhy) {
    // All steps share one session, so their order matters: each reading is judged against what the
    // earlier ones left stored.
    run([&](asio::io_context&) -> asio::awaitable<void> {
        const auto id = co_await start_session();  // meter start 1000
        event_kinds();
        const auto meter = [&](const char* value) {
            return R"([2,"m","MeterValues",{"connectorId":1,"transactionId":)" + std::to_string(id) +
                   R"(,"meterValue":[{"timestamp":"2025-03-01T10:30:00Z","sampledValue":[{"value":")" + value +
                   R"("}]}]}])";
        };
        // One reading with its expected effect; a null warning means that the reading is taken.
        struct Step {
            const char* value;
            const char* warning;  // none: stored
            const char* stored;   // last_meter_value after it
            // Empty when the live event must carry no consumed energy at all, which differs from
            // carrying 0.
            std::optional<double> consumed;
        };
        // 900 is refused before anything is stored because it lies below the start at 1000. 3999
        // is refused because 4000 is already held. 3000000000 does not fit a signed 32-bit integer
        // and must survive as it is, giving 2999999000 Wh consumed.
        const Step steps[] = {
            {"Infinity", "Implausible energy reading not stored", "NULL", std::nullopt},
            {"1e300", "Implausible energy reading not stored", "NULL", std::nullopt},
            {"-5", "Implausible energy reading not stored", "NULL", std::nullopt},
            {"900", "Energy reading below the stored one not stored", "NULL", std::nullopt},
            {"4000", nullptr, "4000", 3000.0},
            {"3999", "Energy reading below the stored one not stored", "4000", std::nullopt},
            {"3000000000", nullptr, "3000000000", 2999999000.0},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.value);
            // A new capture for each step, so the count of warnings below belongs to this reading
            // alone.
            log::Capture one;
            auto answer = co_await send(meter(step.value));
            EXPECT_EQ(answer[2], nlohmann::json::object());
            EXPECT_EQ(scalar("SELECT coalesce(last_meter_value, 'NULL') FROM transactions"), step.stored);
            const auto records = one.records();
            const auto warnings =
                std::count_if(records.begin(), records.end(), [](const auto& r) { return r.level == log::Level::warn; });
            EXPECT_EQ(warnings, step.warning ? 1 : 0);
            if (step.warning) {
                EXPECT_TRUE(one.contains(log::Level::warn, step.warning));
            }
            // The event goes out for refused readings too; only its consumed energy differs.
            EXPECT_EQ(event_kinds(), std::vector<std::string>{"MeterValuesReceived"});
            const auto* event = last_event<MeterValuesEvent>();
            // An empty optional equals only another empty one, so a refused reading may not report
            // 0 or the previous value. The pointer is tested first because last_event() may return
            // null.
            EXPECT_TRUE(event && event->energy_consumed_wh == step.consumed);
        }
    });
}

// A station that missed the answer sends its start again. The repeat must lead back to the open
// session instead of opening a second one.
TEST_F(V16SessionTest, ARepeatedIdenticalStartIsAnsweredWithItsSessionAndOpensNothing) {
    run([&](asio::io_context&) -> asio::awaitable<void> {
        const auto id = co_await start_session();
        event_kinds();
        const std::string start =
            R"([2,"t2","StartTransaction",{"connectorId":1,"idTag":"TAG1","meterStart":1000,"timestamp":"2025-03-01T10:00:00Z"}])";
        // This frame has a message id of its own, t2, so the repeat is recognised by the content
        // of the start and not by the id of the message.
        auto again = co_await send(start);
        EXPECT_EQ(again, json::parse(R"([3,"t2",{"idTagInfo":{"status":"Accepted"},"transactionId":)" +
                                     std::to_string(id) + "}]"));
        // The repeat is silent for listeners as well: no second TransactionStarted.
        EXPECT_TRUE(event_kinds().empty());
        EXPECT_EQ(scalar("SELECT count(*) FROM transactions"), "1");

        // Another reading or connector is another session.
        auto other = co_await send(
            R"([2,"t3","StartTransaction",{"connectorId":1,"idTag":"TAG1","meterStart":1500,"timestamp":"2025-03-01T10:00:00Z"}])");
        // Only the meter start differs, 1500 instead of 1000, and that is enough for a new
        // session, even with the first still open on the same connector.
        EXPECT_NE(other[2]["transactionId"], id);
        // Closes the first session, the one that matches the repeated start; the session begun at
        // 1500 stays open.
        co_await send(stop_frame(id, 2000));
        // After its stop the same start opens a new session.
        auto after_stop = co_await send(start);
        EXPECT_NE(after_stop[2]["transactionId"], id);
    });
    // The first session, the one from 1500, and the one opened after the stop; the answered repeat
    // added no row.
    EXPECT_EQ(scalar("SELECT count(*) FROM transactions"), "3");
}

// Ending the charge and judging the tag are separate: refusing the stop would leave a session open
// that the station has already ended.
TEST_F(V16SessionTest, StopWithAnotherTagStillStopsButAnswersInvalid) {
    log::Capture logs;
    run([&](asio::io_context&) -> asio::awaitable<void> {
        const auto id = co_await start_session();
        // Neither the starting tag nor OTHER is linked to this tag here, so its presence must not
        // help the stop to be authorised.
        exec("INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES "
             "('PARENT', 'Accepted', 1, '2025-03-01T10:00:00+00:00', '2025-03-01T10:00:00+00:00')");
        auto stopped = co_await send(stop_frame(id, 2000, R"(,"idTag":"OTHER")"));
        EXPECT_EQ(stopped[2]["idTagInfo"]["status"], "Invalid");
    });
    EXPECT_TRUE(logs.contains(log::Level::warn, "StopTransaction id_tag mismatch — possible unauthorized stop"));
    // The session is closed and billed in full in spite of the Invalid answer.
    EXPECT_EQ(scalar("SELECT status FROM transactions"), "Completed");
    EXPECT_EQ(scalar("SELECT billing_status FROM transactions"), "Calculated");
}

// The tag presented at a stop is checked against the session's own tag, also when the session was
// stopped before (a repeated stop); only the answer and the log tell.
TEST_F(V16SessionTest, TheStopTagIsCheckedAgainstTheSessionsStartingTag) {
    // Both tags exist before any session starts, since the rows that follow name them as parents.
    for (const char* tag : {"TAG1", "OTHER"})
        exec(fmt::format("INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES "
                         "('{}', 'Accepted', 1, '2025-03-01T10:00:00+00:00', '2025-03-01T10:00:00+00:00')",
                         tag));
    // CHILD shares the group of the starting tag TAG1, while STRAY is a valid, accepted tag of a
    // different group. The check therefore has to look at the relation and not just at the status.
    exec("INSERT INTO id_tags (id_tag, status, is_active, parent_id_tag, created_at, updated_at) VALUES "
         "('CHILD', 'Accepted', 1, 'TAG1', '2025-03-01T10:00:00+00:00', '2025-03-01T10:00:00+00:00'), "
         "('STRAY', 'Accepted', 1, 'OTHER', '2025-03-01T10:00:00+00:00', '2025-03-01T10:00:00+00:00')");
    struct Case {
        const char* tag;
        // Sends the same stop twice and judges the second answer, which is given when the session
        // is already closed.
        bool stop_twice;
        const char* status;
        const char* line;  // the tag check's line; none when the tags are the same
    };
    // The starting tag itself passes without a log line, a child of it passes with one, and a tag
    // from another group is refused. Repeating the stop does not change the verdict.
    const Case cases[] = {
        {"TAG1", false, "Accepted", nullptr},
        {"CHILD", false, "Accepted", "StopTransaction authorized via parent id_tag"},
        {"STRAY", false, "Invalid", "StopTransaction id_tag mismatch — possible unauthorized stop"},
        {"TAG1", true, "Accepted", nullptr},
        {"STRAY", true, "Invalid", "StopTransaction id_tag mismatch — possible unauthorized stop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}{}", c.tag, c.stop_twice ? ", stopped twice" : ""));
        // One capture per case, so the lines counted below come from this session only.
        log::Capture logs;
        std::int64_t id = 0;
        run([&](asio::io_context&) -> asio::awaitable<void> {
            id = co_await start_session();
            const auto frame = stop_frame(id, 2000, fmt::format(R"(,"idTag":"{}")", c.tag));
            if (c.stop_twice) co_await send(frame);
            auto stopped = co_await send(frame);
            EXPECT_EQ(stopped[2]["idTagInfo"]["status"], c.status);
        });
        // Selected by id because the sessions of earlier cases stay in the table. Each of those
        // was stopped, so the identical start opens a new one.
        EXPECT_EQ(scalar(fmt::format("SELECT status FROM transactions WHERE id = {}", id)), "Completed");
        std::vector<std::string> checks;
        // Collects by prefix and not by the expected text, so an unexpected tag message makes the
        // comparison fail too.
        for (const auto& record : logs.records())
            if (record.message.starts_with("StopTransaction ") || record.message.starts_with("Cannot verify"))
                checks.push_back(record.message);
        // The tag is checked on every stop, so a session stopped twice logs the line twice.
        const auto want = c.line ? std::vector<std::string>(c.stop_twice ? 2 : 1, c.line) : std::vector<std::string>{};
        EXPECT_EQ(checks, want);
    }
}

// No session is ever started here, so the id 77 matches no row. The two stops differ only in
// whether they present a tag.
TEST_F(V16SessionTest, StopOfUnknownTransactionBillsNothing) {
    log::Capture logs;
    run([&](asio::io_context&) -> asio::awaitable<void> {
        // Accepted although nothing was stopped: with no tag there is nothing to judge.
        auto without_tag = co_await send(stop_frame(77, 2000));
        EXPECT_EQ(without_tag[2]["idTagInfo"]["status"], "Accepted");
        auto with_tag = co_await send(stop_frame(77, 2000, R"(,"idTag":"T")"));
        EXPECT_EQ(with_tag[2]["idTagInfo"]["status"], "Invalid");
    });
    EXPECT_TRUE(logs.contains(log::Level::error, "Failed to stop transaction"));
    EXPECT_TRUE(logs.contains(log::Level::warn, "Cannot verify id_tag — transaction not found in DB"));
    // The first drain in this test, so it proves that neither a bill nor a stop was announced at
    // any point.
    EXPECT_TRUE(event_kinds().empty());
}

TEST_F(V16SessionTest, RawFramesAreLoggedWithSecretsMasked) {
    log::Capture logs;
    run([&](asio::io_context&) -> asio::awaitable<void> {
        // The frame has the shape of an answer to a configuration query, in which the secret is
        // the value of an entry whose key names it. Masking must therefore look at the
        // neighbouring key and not just at the name of the field.
        co_await send(R"([3,"CS-5",{"configurationKey":[{"key":"AuthorizationKey","readonly":false,"value":"s3cr3t"}]}])");
    });
    // Makes sure the frame was logged at all; without this the search below would also pass if
    // nothing had been written.
    EXPECT_TRUE(logs.contains("Received raw message: "));
    // Searches the whole line of each record and not just its message, so a secret in a log field
    // would be found too.
    for (const auto& record : logs.records()) EXPECT_EQ(record.line().find("s3cr3t"), std::string::npos) << record.line();
}

// Takes the path by which a connection gets its handler: a factory is registered per protocol
// version and then asked for an adapter per station.
TEST_F(V16SessionTest, AdapterFactoryHandsFramesToAHandlerOfItsOwn) {
    ws::ProtocolAdapters adapters;
    adapters.register_factory(domain::OcppVersion::V16,
                              v16::Handler::handler_maker(OcppServices{charge_points_, billing_, commands_, events_}));
    auto adapter = adapters.create_adapter(domain::OcppVersion::V16, "CP9");
    ASSERT_NE(adapter, nullptr);
    // The negotiator offers the versions that have a factory, so 1.6 alone here.
    EXPECT_EQ(adapters.build_negotiator().versions(), std::vector{domain::OcppVersion::V16});
    // A version without a factory yields null and no fallback to another version.
    EXPECT_EQ(adapters.create_adapter(domain::OcppVersion::V201, "CP9"), nullptr);
    // The cast to a reference throws when the adapter is of another type, which fails the test.
    EXPECT_EQ(dynamic_cast<v16::Handler&>(*adapter).charge_point_id(), "CP9");
    std::optional<std::string> answer;
    run([&](asio::io_context&) -> asio::awaitable<void> {
        answer = co_await adapter->handle(
            R"([2,"b9","BootNotification",{"chargePointVendor":"Volt","chargePointModel":"X9"}])");
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(json::parse(*answer)[2]["status"], "Accepted");
    // Stored under CP9, the id given to create_adapter, so the adapter does not act for the
    // fixture's CP1.
    EXPECT_EQ(scalar("SELECT model FROM charge_points WHERE id = 'CP9'"), "X9");
}

// One request that must be refused, with the error code of the answer and the log line that goes
// with it. Every frame uses the message id e1, which the test expects back.
struct ErrorCase {
    // Becomes part of the test's name, so it must be unique and may hold only characters that
    // GoogleTest allows there.
    std::string name;
    std::string frame;
    std::string code;
    std::string log_line;
};

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class V16CallErrorTest : public V16SessionTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(V16CallErrorTest, AnswersCallErrorWithTheStatedLogLine) {
    // Created before the frame is sent, since the line is written while the frame is handled.
    log::Capture logs;
    json answer;
    run([&](asio::io_context&) -> asio::awaitable<void> { answer = co_await send(GetParam().frame); });
    // Stops here with the content printed when there was no answer, before the elements are read
    // by index.
    ASSERT_TRUE(answer.is_array()) << answer.dump();
    // A leading 4 marks an OCPP-J error: message id, code, description and a details object
    // follow, the last one empty here.
    EXPECT_EQ(answer[0], 4);
    EXPECT_EQ(answer[1], "e1");
    EXPECT_EQ(answer[2], GetParam().code);
    EXPECT_TRUE(answer[3].is_string());
    EXPECT_EQ(answer[4], json::object());
    EXPECT_TRUE(logs.contains(GetParam().log_line)) << GetParam().log_line;
    // Nothing may be stored from a refused frame, not even the station itself.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM charge_points"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM transactions"), "0");
}

// Three kinds of refusal: an action unknown to 1.6 gives NotImplemented, and action names are case
// sensitive; a known action in the wrong direction, such as Reset from a station, gives
// NotSupported; a payload with a missing field or an unlisted value gives FormationViolation, the
// spelling of 1.6. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Codes, V16CallErrorTest,
    ::testing::Values(
        ErrorCase{"Unknown", R"([2,"e1","FooBar",{}])", "NotImplemented", "Unknown OCPP 1.6 action"},
        ErrorCase{"WrongCase", R"([2,"e1","heartbeat",{}])", "NotImplemented", "Unknown OCPP 1.6 action"},
        ErrorCase{"CentralSystemOnly", R"([2,"e1","Reset",{"type":"Hard"}])", "NotSupported",
                  "Received CS→CP action from charge point (protocol error)"},
        ErrorCase{"BootWithoutModel", R"([2,"e1","BootNotification",{"chargePointVendor":"V"}])",
                  "FormationViolation", "Failed to deserialize BootNotificationRequest"},
        ErrorCase{"StartWithoutIdTag",
                  R"([2,"e1","StartTransaction",{"connectorId":1,"meterStart":0,"timestamp":"2025-03-01T10:00:00Z"}])",
                  "FormationViolation", "Failed to parse StartTransaction"},
        ErrorCase{"StatusLowerCase", R"([2,"e1","StatusNotification",{"connectorId":1,"errorCode":"NoError","status":"charging"}])",
                  "FormationViolation", "Failed to parse StatusNotification"},
        ErrorCase{"MeterValuesBadUnit",
                  R"([2,"e1","MeterValues",{"connectorId":1,"meterValue":[{"timestamp":"2025-03-01T10:00:00Z","sampledValue":[{"value":"1","unit":"kwh"}]}]}])",
                  "FormationViolation", "Failed to parse MeterValues"},
        ErrorCase{"FirmwareStatusOutOfList", R"([2,"e1","FirmwareStatusNotification",{"status":"Done"}])",
                  "FormationViolation", "Failed to parse FirmwareStatusNotification"},
        // Numbers beyond a double are unreadable values, not unreadable frames.
        ErrorCase{"HugeExponent", R"([2,"e1","StatusNotification",{"connectorId":1e999999,"errorCode":"NoError","status":"Available"}])",
                  "FormationViolation", "Failed to parse StatusNotification"},
        ErrorCase{"HugeNegativeNumber",
                  R"([2,"e1","StartTransaction",{"connectorId":1,"idTag":"T","meterStart":-123456789e999999,"timestamp":"2025-03-01T10:00:00Z"}])",
                  "FormationViolation", "Failed to parse StartTransaction"}),
    [](const auto& info) { return info.param.name; });

// An error answer has to repeat the id of a call, so frames without a usable call are dropped with
// a log line at most. The handler must stay able to serve the next frame.
TEST_F(V16SessionTest, FramesThatAreNoCallGetNoAnswer) {
    log::Capture logs;
    run([&](asio::io_context&) -> asio::awaitable<void> {
        EXPECT_TRUE((co_await send("not json")).is_null());
        // Far too deep, with a secret name inside: refused like any unreadable frame, never walked.
        const std::string deep =
            R"([2,"x","Heartbeat",{"password":)" + std::string(25'000, '[') + std::string(25'000, ']') + "}]";
        // 25000 nested arrays would exhaust the stack in code that descends recursively, for
        // instance while looking for secrets to mask.
        EXPECT_TRUE((co_await send(deep)).is_null());
        // The number is malformed and not merely too large: an exponent may not have a fraction.
        // Numbers that are only too large are answered with an error instead.
        EXPECT_TRUE((co_await send(R"([2,"x","Heartbeat",{"n":1.5e999999.3}])")).is_null());
        // The message id is a number where OCPP requires a string.
        EXPECT_TRUE((co_await send(R"([2,5,"Heartbeat",{}])")).is_null());
        // An answer is never answered itself, even when it is cut short like this one and the
        // error frame after it.
        EXPECT_TRUE((co_await send(R"([3,"CS-99"])")).is_null());
        EXPECT_TRUE((co_await send(R"([4,"CS-98"])")).is_null());
        // A normal call after all the bad frames shows that none of them left the handler in a
        // broken state.
        auto heartbeat = co_await send(R"([2,"h1","Heartbeat",{}])");
        EXPECT_EQ(heartbeat[0], 3);
        EXPECT_EQ(heartbeat[1], "h1");
        EXPECT_TRUE(heartbeat[2].contains("currentTime"));
    });
    EXPECT_TRUE(logs.contains(log::Level::error, "Failed to parse OCPP message even after sanitization"));
    EXPECT_TRUE(logs.contains(log::Level::info, "Fallback parser succeeded"));
    // The ids CS-99 and CS-98 belong to no request that was sent, so there is nothing waiting for
    // them.
    EXPECT_TRUE(logs.contains(log::Level::warn, "Response for unknown request"));
}

// A limit of 10 kWh on a session begun at 1000 Wh is reached at a meter reading of 11000.
TEST_F(V16SessionTest, ReachedEnergyLimitSendsOneRemoteStopWithoutBlockingTheHandler) {
    log::Capture logs;
    run([&](asio::io_context&) -> asio::awaitable<void> {
        // Stands in for the connected station: commands for CP1 arrive here, while its own frames
        // still go through send().
        test::FakeStation station(*registry_, *commands_, "CP1", domain::OcppVersion::V16);
        // Armed before the session exists, for a station and a connector; the next start there
        // takes over the limit and the order id.
        charge_points_->limits().arm_pending_limit("CP1", 1, {domain::LimitType::Energy, 10.0, "ORDER-7"});
        const auto id = co_await start_session();
        const auto meter = [&](int wh) {
            return R"([2,"m","MeterValues",{"connectorId":1,"transactionId":)" + std::to_string(id) +
                   R"(,"meterValue":[{"timestamp":"2025-03-01T10:30:00Z","sampledValue":[{"value":")" +
                   std::to_string(wh) + R"("}]}]}])";
        };
        // 10999 - 1000 = 9999 Wh, one short of the limit, so no stop may be triggered yet.
        co_await send(meter(10999));
        EXPECT_FALSE(logs.contains("Charging limit reached"));
        // The handler answers at once; the stop goes out from its own task.
        auto answered = co_await send(meter(11000));
        // The meter values are answered before the remote stop has been answered, or the station
        // would wait for the server while the server waits for it.
        EXPECT_EQ(answered[2], json::object());
        // Waiting here gives the separate task its turn to send the command.
        auto call = co_await station.next_call();
        CO_ASSERT_TRUE(call.has_value());
        EXPECT_EQ(call->action, "RemoteStopTransaction");
        EXPECT_EQ(call->payload, json::parse(R"({"transactionId":)" + std::to_string(id) + "}"));
        // The station's answer arrives through the same handler.
        EXPECT_TRUE((co_await send(R"([3,")" + call->unique_id + R"(",{"status":"Accepted"}])")).is_null());
        // Still above the limit while the stop is already accepted, so this reading must not send
        // another one.
        co_await send(meter(12000));
        // Leaves time for a wrongly sent second command to arrive before the calls are counted.
        asio::steady_timer settle(co_await asio::this_coro::executor, 20ms);
        co_await settle.async_wait(asio::use_awaitable);
        EXPECT_EQ(station.calls().size(), 1u);
        // Zero pending shows that the station's answer was matched to the command by its id.
        EXPECT_EQ(commands_->pending_count(), 0u);
        station.disconnect();
    });
    EXPECT_TRUE(logs.contains(log::Level::warn, "Charging limit reached! Sending RemoteStop."));
    EXPECT_EQ(scalar("SELECT external_order_id FROM transactions"), "ORDER-7");
    // Called for its side effect: it moves the events to where last_event() searches.
    event_kinds();
    const auto* meter = last_event<MeterValuesEvent>();
    ASSERT_NE(meter, nullptr);
    // The order id travels with the live readings too, so a listener can relate them to the order
    // without a query.
    EXPECT_EQ(meter->external_order_id, "ORDER-7");
}

// The counterpart of the test before: a stop that could not be sent must not mark the limit as
// dealt with, or the charge would run on past it.
TEST_F(V16SessionTest, FailedLimitStopIsTriedAgainOnTheNextReading) {
    log::Capture logs;
    run([&](asio::io_context& io) -> asio::awaitable<void> {
        // A limit on the state of charge with no order id; the readings below report 85 against a
        // limit of 80.
        charge_points_->limits().arm_pending_limit("CP1", 1, {domain::LimitType::Soc, 80.0, std::nullopt});
        co_await start_session();
        // The frame names no transaction, so the session to stop has to be found from the station
        // and the connector.
        const std::string soc_frame =
            R"([2,"m","MeterValues",{"connectorId":1,"meterValue":[{"timestamp":"2025-03-01T10:30:00Z","sampledValue":[{"value":"5000"},{"value":"85","measurand":"SoC"}]}]}])";
        // No session for CP1: the stop cannot be sent.
        co_await send(soc_frame);
        // The stop is attempted by a task of its own, so the body yields to the loop before it
        // sends the next reading.
        asio::steady_timer settle(io, 20ms);
        co_await settle.async_wait(asio::use_awaitable);
        co_await send(soc_frame);
        co_await settle.async_wait(asio::use_awaitable);
    });
    // Counted by the exact message: two readings over the limit, two failed attempts.
    std::size_t attempts = 0;
    for (const auto& record : logs.records()) {
        if (record.message == "Failed to send RemoteStop for limit-reached transaction (fallback)") ++attempts;
    }
    EXPECT_EQ(attempts, 2u);
    EXPECT_TRUE(logs.contains(log::Level::warn, "Charging limit reached (no txId in MeterValues)! Sending RemoteStop."));
}

}  // namespace
}  // namespace velkora::app
