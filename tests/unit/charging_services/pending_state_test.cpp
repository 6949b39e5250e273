// The in-memory state the command endpoints leave behind: pending charging limits and report
// request ids.
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report.hpp"
#include "support/fake_repositories.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace velkora::app {
namespace {

using namespace std::chrono_literals;
using domain::LimitType;

// Leaving out the order gives a limit without an external order id; comparisons in the tests
// include that field.
PendingChargingLimit limit(LimitType type, double value, std::optional<std::string> order = std::nullopt) {
    return {type, value, std::move(order)};
}

// Runs one coroutine to its end on a private io_context in the calling thread. run() returns when
// no work is left, so the future is ready by then, and get() hands over the value or rethrows what
// the coroutine threw.
template <class T>
T run_to_end(boost::asio::awaitable<T> task) {
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
    io.run();
    return done.get();
}

// Limits live long enough here that no loaded machine sees one lapse; the lapse test makes its own.
struct PendingLimits : ::testing::Test {
    ChargePointService service{std::make_shared<test::FakeRepositories>(),
                               ChargePointService::Settings{.pending_limit_lifetime = 10min}};
};

// The miss on connector 2 comes first to show that it does not use up the limit of connector 1.
// The second take on connector 1 finds nothing, because taking removes the limit.
TEST_F(PendingLimits, IsTakenOnceByTheNextStartOnItsConnector) {
    service.limits().arm_pending_limit("CP", 1, limit(LimitType::Energy, 10));
    EXPECT_EQ(service.limits().take_pending_limit("CP", 2), std::nullopt);
    EXPECT_EQ(service.limits().take_pending_limit("CP", 1), limit(LimitType::Energy, 10));
    EXPECT_EQ(service.limits().take_pending_limit("CP", 1), std::nullopt);
}

// The sleep of 80 ms is 30 ms longer than the lifetime, and a slow machine only makes it longer,
// so load cannot turn the expected lapse into a failure.
TEST(PendingLimitLifetime, LapsesWhenNoSessionStartsInTime) {
    ChargePointService service{std::make_shared<test::FakeRepositories>(),
                               ChargePointService::Settings{.pending_limit_lifetime = 50ms}};
    service.limits().arm_pending_limit("CP", 1, {LimitType::Soc, 80, std::nullopt});
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(service.limits().take_pending_limit("CP", 1), std::nullopt);
}

// Each row arms Energy 10, perhaps over an earlier Amount 5, and then withdraws it. With the
// earlier limit and nothing in between, Amount 5 returns. If a start took Energy 10 first, nothing
// returns, not even Amount 5. If Soc 90 replaced it, Soc 90 stays.
TEST_F(PendingLimits, WithdrawingPutsBackWhatWasWaitingBefore) {
    struct Row {
        const char* name;
        bool earlier;        // a limit was waiting before the arm
        bool taken_between;  // a start took the armed limit before the withdrawal
        bool rearmed;        // a later remote start replaced it before the withdrawal
        std::optional<PendingChargingLimit> left;
    };
    const Row rows[] = {
        {"nothing before", false, false, false, std::nullopt},
        {"an earlier limit", true, false, false, limit(LimitType::Amount, 5)},
        {"taken meanwhile", true, true, false, std::nullopt},
        {"replaced meanwhile", true, false, true, limit(LimitType::Soc, 90)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new service per row, so that a limit left by one row cannot reach the next.
        ChargePointService fresh{std::make_shared<test::FakeRepositories>()};
        if (row.earlier) fresh.limits().arm_pending_limit("CP", 1, limit(LimitType::Amount, 5));
        // The returned value identifies this arming; the withdrawal below needs it to tell its own
        // limit from one armed later.
        auto armed = fresh.limits().arm_pending_limit("CP", 1, limit(LimitType::Energy, 10));
        if (row.taken_between) {
            EXPECT_EQ(fresh.limits().take_pending_limit("CP", 1), limit(LimitType::Energy, 10));
        }
        if (row.rearmed) fresh.limits().arm_pending_limit("CP", 1, limit(LimitType::Soc, 90));
        fresh.limits().withdraw_pending_limit("CP", 1, armed);
        // Taking is how the test looks at what is left, since it returns the waiting limit or
        // nothing.
        EXPECT_EQ(fresh.limits().take_pending_limit("CP", 1), row.left);
    }
}

// What a start does with the connector's pending limit, by how the store answers it.
TEST(TransactionStart, TakesThePendingLimitOnlyForANewSession) {
    struct Row {
        const char* name;
        // Empty means the tag is not in the store before the start, and such a start is still
        // accepted.
        std::optional<domain::IdTagStatus> stored_tag;
        bool repeat;  // the station's id names an Active session already
        domain::StartResult result;
        bool limit_applied;
    };
    const Row rows[] = {
        {"unknown tag, registered", std::nullopt, false, domain::StartResult::started, true},
        {"valid tag", domain::IdTagStatus::Accepted, false, domain::StartResult::started, true},
        {"blocked tag", domain::IdTagStatus::Blocked, false, domain::StartResult::refused, false},
        {"repeated start", domain::IdTagStatus::Accepted, true, domain::StartResult::repeated, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto store = std::make_shared<test::FakeRepositories>();
        if (row.stored_tag) store->tag_rows["TAG"] = *row.stored_tag;
        ChargePointService service{store};
        // The first start runs before the limit is armed; the other way round it would take the
        // limit itself and the repeat would find none.
        if (row.repeat) {
            TransactionStart first{.charge_point_id = "CP", .connector_id = 1, .id_tag = "TAG",
                                   .station_transaction_id = "ST-1"};
            ASSERT_TRUE(run_to_end(service.transactions().start_transaction(std::move(first))).has_value());
        }
        // The order id is set so that the test can follow it into the transaction, or see it still
        // waiting with the limit.
        service.limits().arm_pending_limit("CP", 1, {LimitType::Energy, 10, "ORDER"});

        // The reading of 50 differs from the first start's, which leaves meter_start unset, so the
        // last check can tell which of the two was stored. The station's transaction id is the
        // same in both, which makes this a repeat.
        TransactionStart start{.charge_point_id = "CP", .connector_id = 1, .id_tag = "TAG", .meter_start = 50,
                               .station_transaction_id = "ST-1"};
        auto started = run_to_end(service.transactions().start_transaction(std::move(start)));
        ASSERT_TRUE(started.has_value());
        EXPECT_EQ(started->result, row.result);
        // A refused start stores no row. A repeated one leaves the count at 1, the row of the
        // first start.
        EXPECT_EQ(store->transaction_rows.size(), row.result == domain::StartResult::refused ? 0u : 1u);
        if (row.limit_applied) {
            EXPECT_EQ(started->transaction.limit_type, LimitType::Energy);
            EXPECT_EQ(started->transaction.external_order_id, "ORDER");
            EXPECT_EQ(service.limits().take_pending_limit("CP", 1), std::nullopt);
        } else {
            // It waits for the next session on the connector.
            EXPECT_EQ(service.limits().take_pending_limit("CP", 1), limit(LimitType::Energy, 10, "ORDER"));
        }
        if (row.repeat) {
            // The session as the first start stored it: a start sent again changes nothing.
            EXPECT_EQ(started->transaction.meter_start, 0);
        }
    }
}

// The second argument is the id wanted, and a station gets it unless it was already given out.
// Asking for 1000 three times gives 1000, 1001 and 1002; 5000 lies past those and comes back
// unchanged. "OTHER" has its own count and starts at 1000.
TEST(ReportRequestIds, AreUniquePerStationWithinOneSecond) {
    DeviceReportStore store;
    EXPECT_EQ(store.next_request_id("CP", 1000), 1000);
    EXPECT_EQ(store.next_request_id("CP", 1000), 1001);
    EXPECT_EQ(store.next_request_id("CP", 1000), 1002);
    EXPECT_EQ(store.next_request_id("OTHER", 1000), 1000);
    EXPECT_EQ(store.next_request_id("CP", 5000), 5000);
}

// Parts may arrive before the request is marked as accepted. Opening report 7 afterwards must make
// it the latest without discarding the part it already holds, so one part and one variable remain.
TEST(ReportRequestIds, AnAcceptedRequestKeepsPartsThatCameFirst) {
    DeviceReportStore store;
    store.append_report("CP", 7, {ReportVariable{.component = "C", .variable = "V"}}, true);
    store.open_report("CP", 7);
    auto report = store.get_latest_report("CP");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->request_id, 7);
    EXPECT_EQ(report->parts_received, 1);
    EXPECT_EQ(report->variables.size(), 1u);

    // Opening a second request moves the latest to 8 although 7 holds data, and 8 starts in
    // progress with no parts.
    store.open_report("CP", 8);
    report = store.get_latest_report("CP");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->request_id, 8);
    EXPECT_TRUE(report->in_progress);
    EXPECT_EQ(report->parts_received, 0);
}

}  // namespace
}  // namespace velkora::app
