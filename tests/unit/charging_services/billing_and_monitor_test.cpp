/*
 * Checks three background-side services against in-memory fake repositories: stopping and billing
 * a session, deriving and storing station status from heartbeats, and expiring reservations. The
 * coroutines under test are driven to their end by test::run_async, and the assertions then look
 * at the returned result, the rows left in the fakes and the captured log. Billing tests share a
 * fixture that stores one station and one session per id, and they inject database failures
 * through the fakes' fail_next map.
 */
#include "application/charging/services/billing.hpp"
#include "application/charging/services/heartbeat_monitor.hpp"
#include "application/charging/services/reservation_expiry.hpp"
#include "application/charging/session/registry.hpp"
#include "shared/logging/log.hpp"
#include "support/fake_repositories.hpp"
#include "support/run_async.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

namespace velkora::app {
namespace {

namespace asio = boost::asio;
using domain::BillingStatus;
using domain::ChargePointStatus;
using namespace std::chrono_literals;

// Short pauses: the retry schedule itself is the retry helper's concern.
const BillingService::Settings kFastRetry{.retry = {1ms, 5ms, 2.0, 3}};

// Tests call add_session first and then stop with the same id; a stop without a stored session is
// the "Not found" case.
struct BillingFixture : ::testing::Test {
    std::shared_ptr<test::FakeRepositories> repos = std::make_shared<test::FakeRepositories>();
    BillingService billing{repos, kFastRetry};

    // An Active session whose stop is stored 90 s after its start.
    void add_session(std::int32_t id, std::int64_t price, std::int32_t meter_start, std::int32_t connector = 1) {
        // The station is built anew and replaces the stored "CP1", so its connector totals start
        // from zero on each call. Only connector 1 exists, whatever connector the session names.
        auto cp = domain::ChargePoint::create("CP1");
        cp.add_connector(1);
        cp.find_connector(1)->pricing.price_per_kwh = price;
        repos->stations["CP1"] = cp;
        auto tx = domain::Transaction::create(id, "CP1", connector, "TAG", meter_start);
        tx.stopped_at = tx.started_at + 90s;
        repos->transaction_rows[id] = tx;
    }

    // Stops at the given reading, or without one at the last stored (none here: the start).
    shared::Result<StopAndBillResult> stop(std::int32_t id, std::optional<std::int32_t> meter_stop = std::nullopt) {
        // Starts as an error so that a coroutine that never assigned a result shows up as a
        // failure, not as an empty success.
        shared::Result<StopAndBillResult> out = std::unexpected(shared::DomainError::validation("not run"));
        // The request always carries a number, 0 when no reading was given; the reading field
        // tells the service whether to use it or fall back to the stored one.
        const auto reading = meter_stop ? domain::StopReading::given : domain::StopReading::last_stored;
        domain::StopRequest request{
            .transaction_id = id, .meter_stop = meter_stop.value_or(0), .stop_reason = "Local", .reading = reading};
        test::run_async([&](asio::io_context&) -> asio::awaitable<void> {
            out = co_await billing.stop_and_bill(request);
        });
        return out;
    }
};

// Cost is energy in Wh times price per kWh, divided by 1000 in whole units. From 1000 to 13500 is
// 12500 Wh, and 12500 * 2500 / 1000 = 31250; 1999 * 1 / 1000 leaves 1. A stop at 3500 after a
// start at 5000 gives -1500 Wh, which is billed as 0.
TEST_F(BillingFixture, PricesEnergyFromTheConnector) {
    struct Row {
        std::int64_t price;
        std::int32_t meter_start;
        std::optional<std::int32_t> meter_stop;
        std::int32_t energy_wh;
        std::int32_t cost;
    };
    const std::vector<Row> rows = {
        {2500, 1000, 13500, 12500, 31250},  // 12.5 kWh at 2500 per kWh
        {0, 0, 5000, 5000, 0},              // free connector: energy still counted
        {1, 0, 1999, 1999, 1},              // truncates toward zero
        {1000, 0, std::nullopt, 0, 0},      // no meter stop
        {1000, 5000, 3500, 0, 0},           // meter went backwards: billed as 0
    };
    std::int32_t id = 0;
    for (const auto& row : rows) {
        // The increment is inside the trace macro, so the first row runs as session 1 and the id
        // must not be read before this line.
        SCOPED_TRACE(++id);
        add_session(id, row.price, row.meter_start);
        auto result = stop(id, row.meter_stop);
        ASSERT_TRUE(result.has_value()) << result.error().display();
        ASSERT_TRUE(result->bill);
        const auto& bill = *result->bill;
        EXPECT_EQ(bill.energy_wh, row.energy_wh);
        EXPECT_EQ(bill.energy_cost, row.cost);
        EXPECT_EQ(bill.total_cost, row.cost);
        EXPECT_EQ(bill.time_cost, 0);
        EXPECT_EQ(bill.session_fee, 0);
        EXPECT_EQ(bill.currency, "UZS");
        // Follows from the stop time that add_session puts 90 s after the start.
        EXPECT_EQ(bill.duration_seconds, 90);
        EXPECT_EQ(bill.billing_status, BillingStatus::Calculated);
        EXPECT_EQ(bill.price_per_kwh, row.price);
        EXPECT_EQ(result->energy_wh, row.energy_wh);
        EXPECT_EQ(repos->bills.at(id).total_cost, row.cost);
        // Holds this row's energy alone, because add_session replaced the station at the start of
        // the round.
        EXPECT_EQ(repos->stations["CP1"].find_connector(1)->total_energy_wh, row.energy_wh);
    }
}

TEST_F(BillingFixture, NegativeEnergyIsLoggedAsAWarning) {
    log::Capture logs;
    add_session(1, 1000, 5000);
    ASSERT_TRUE(stop(1, 3500).has_value());
    EXPECT_TRUE(logs.contains(log::Level::warn, "Negative energy billed as 0"));
}

// The connector totals are the sensitive part: if the failed attempt had already added its energy
// or count, the retry would add them a second time and show 25000 Wh and 2 transactions.
TEST_F(BillingFixture, ARetriedDatabaseFailureStillCountsOnce) {
    log::Capture logs;
    add_session(1, 2500, 1000);
    // One injected failure, so the next attempt can succeed.
    repos->fail_next["billing.stop"] = 1;
    auto result = stop(1, 13500);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    ASSERT_TRUE(result->bill);
    EXPECT_EQ(result->bill->total_cost, 31250);
    const auto& connector = *repos->stations["CP1"].find_connector(1);
    EXPECT_EQ(connector.total_energy_wh, 12500);
    EXPECT_EQ(connector.total_amount, 31250);
    EXPECT_EQ(connector.total_transaction_count, 1);
    EXPECT_TRUE(logs.contains(log::Level::info, "Succeeded after retry"));

    // A second stop path stopping the same session changes nothing.
    auto again = stop(1, 13500);
    // Stopping again is a success, not an error; stopped_now is false and there is no bill, which
    // lets a caller tell it from the first stop.
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->stopped_now);
    EXPECT_FALSE(again->bill);
    EXPECT_TRUE(logs.contains(log::Level::info, "Transaction already stopped"));
    EXPECT_EQ(repos->stations["CP1"].find_connector(1)->total_transaction_count, 1);
}

// No session 9 is stored. Retrying cannot make it appear, so the error has to come back without
// the retry message in the log.
TEST_F(BillingFixture, RefusalsAreNotRetried) {
    log::Capture logs;
    auto result = stop(9, 100);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "Not found: Transaction with id=9");
    EXPECT_FALSE(logs.contains("Transient failure, retrying"));
}

TEST_F(BillingFixture, AStopThatCannotBeBilledSaysWhy) {
    // The session names connector 2 while the station has only connector 1, so there is no price
    // to bill with. The stop itself still counts, and the reason travels in billing_error beside a
    // successful result.
    add_session(1, 1000, 0, /*connector=*/2);
    auto result = stop(1, 100);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_TRUE(result->stopped_now);
    EXPECT_FALSE(result->bill);
    ASSERT_TRUE(result->billing_error);
    EXPECT_EQ(result->billing_error->display(), "Not found: Connector with id=CP1:2");
}

TEST_F(BillingFixture, PersistentDatabaseFailureReturnsTheLastError) {
    add_session(1, 1000, 0);
    // Three injected failures are expected to use up the attempts of kFastRetry; one more attempt
    // would succeed and leave a bill behind.
    repos->fail_next["billing.stop"] = 3;
    auto result = stop(1, 100);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is_storage_error());
    EXPECT_TRUE(repos->bills.empty());
}

// With a limit of 600 s, an age above it gives Unavailable whether or not the station is
// connected. Within the limit the session decides: Online with one, Offline without. With no
// heartbeat at all a connected station is Online and the other Unknown.
TEST(HeartbeatStatus, DerivedFromSessionAndHeartbeatAge) {
    const auto now = shared::utc_now();
    struct Row {
        bool connected;
        std::optional<std::chrono::milliseconds> age;
        ChargePointStatus expected;
    };
    const std::vector<Row> rows = {
        {true, std::nullopt, ChargePointStatus::Online}, {true, 600s, ChargePointStatus::Online},
        {true, 600s + 900ms, ChargePointStatus::Online},  // whole seconds: still 600
        {true, 601s, ChargePointStatus::Unavailable},    {false, std::nullopt, ChargePointStatus::Unknown},
        {false, 599s, ChargePointStatus::Offline},       {false, 601s, ChargePointStatus::Unavailable},
    };
    for (const auto& row : rows) {
        // Stays empty for rows without an age, which stands for a station that never sent a
        // heartbeat.
        std::optional<shared::UtcTime> last;
        if (row.age) last = now - *row.age;
        EXPECT_EQ(derive_heartbeat_status(row.connected, last, now, 600s), row.expected)
            << row.connected << " " << (row.age ? row.age->count() : -1);
    }
}

// The one-hour interval leaves room for a single pass, so the writes seen come from the pass made
// at the start. The run then has to end because of the shutdown signal, not the interval.
TEST(HeartbeatMonitor, PassWritesOnlyChangedStatusesAndStopsOnShutdown) {
    log::Capture logs;
    auto repos = std::make_shared<test::FakeRepositories>();
    auto registry = SessionRegistry::shared();
    auto online = domain::ChargePoint::create("SAME");
    online.status = ChargePointStatus::Unknown;  // no session, no heartbeat: stays Unknown
    repos->stations["SAME"] = online;
    auto stale = domain::ChargePoint::create("STALE");
    // Stored as Online but with no session in the registry and a heartbeat 30 s old, so the pass
    // derives Offline and has something to write.
    stale.status = ChargePointStatus::Online;
    stale.last_heartbeat = shared::utc_now() - 30s;
    repos->stations["STALE"] = stale;

    HeartbeatMonitor monitor(repos, registry, {.check_interval = 1h});
    shared::ShutdownSignal shutdown;
    test::run_async([&](asio::io_context& io) -> asio::awaitable<void> {
        // The timer lives in this coroutine and the spawned one waits on it. That holds because
        // monitor.run returns only after the trigger, which comes after the wait.
        asio::steady_timer later(io, 20ms);
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                co_await later.async_wait(asio::use_awaitable);
                shutdown.trigger();
            },
            asio::detached);
        co_await monitor.run(shutdown);
    });
    ASSERT_EQ(repos->status_writes.size(), 1u);
    EXPECT_EQ(repos->status_writes[0], std::make_pair(std::string("STALE"), ChargePointStatus::Offline));
    EXPECT_TRUE(logs.contains("💓 Heartbeat monitor shutting down"));
    EXPECT_TRUE(logs.contains("💓 Heartbeat monitor stopped"));
}

// Reservations 1 and 2 are equally overdue and differ in status, while 1 and 3 are both Accepted
// and differ in expiry, so each condition is tested by itself.
TEST(ReservationExpiry, OnlyOverdueAcceptedReservationsExpire) {
    auto repos = std::make_shared<test::FakeRepositories>();
    const auto past = shared::utc_now() - 1s;
    auto overdue = domain::Reservation::create(1, "CP1", 1, "TAG", std::nullopt, past);
    auto cancelled = domain::Reservation::create(2, "CP1", 1, "TAG", std::nullopt, past);
    cancelled.status = domain::ReservationStatus::Cancelled;
    auto future = domain::Reservation::create(3, "CP1", 1, "TAG", std::nullopt, shared::utc_now() + 1h);
    repos->reservation_rows = {{1, overdue}, {2, cancelled}, {3, future}};
    test::run_async([&](asio::io_context&) -> asio::awaitable<void> {
        auto pass = co_await expire_reservations(*repos);
        // EXPECT rather than ASSERT, since a fatal assertion uses a plain return, which a
        // coroutine does not allow.
        EXPECT_TRUE(pass.has_value());
    });
    // Comparing the whole reservation shows that expiry changes the status and leaves the other
    // compared fields alone.
    auto expected = overdue;
    expected.status = domain::ReservationStatus::Expired;
    EXPECT_EQ(repos->reservation_rows.at(1), expected);
    EXPECT_EQ(repos->reservation_rows.at(2).status, domain::ReservationStatus::Cancelled);
    EXPECT_EQ(repos->reservation_rows.at(3).status, domain::ReservationStatus::Accepted);
}

}  // namespace
}  // namespace velkora::app
