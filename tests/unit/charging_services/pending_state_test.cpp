// The in-memory state the command endpoints leave behind: pending charging limits and report
// request ids.
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report.hpp"
#include "support/fake_repositories.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace velkora::app {
namespace {

using namespace std::chrono_literals;
using domain::LimitType;

PendingChargingLimit limit(LimitType type, double value) { return {type, value, std::nullopt}; }

struct PendingLimits : ::testing::Test {
    ChargePointService service{std::make_shared<test::FakeRepositories>(),
                               ChargePointService::Settings{.pending_limit_lifetime = 50ms}};
};

TEST_F(PendingLimits, IsTakenOnceByTheNextStartOnItsConnector) {
    service.arm_pending_limit("CP", 1, limit(LimitType::Energy, 10));
    EXPECT_EQ(service.take_pending_limit("CP", 2), std::nullopt);
    EXPECT_EQ(service.take_pending_limit("CP", 1), limit(LimitType::Energy, 10));
    EXPECT_EQ(service.take_pending_limit("CP", 1), std::nullopt);
}

TEST_F(PendingLimits, LapsesWhenNoSessionStartsInTime) {
    service.set_pending_limit("CP", 1, LimitType::Soc, std::nullopt, 80);
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(service.take_pending_limit("CP", 1), std::nullopt);
}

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
        ChargePointService fresh{std::make_shared<test::FakeRepositories>()};
        if (row.earlier) fresh.arm_pending_limit("CP", 1, limit(LimitType::Amount, 5));
        auto armed = fresh.arm_pending_limit("CP", 1, limit(LimitType::Energy, 10));
        if (row.taken_between) EXPECT_EQ(fresh.take_pending_limit("CP", 1), limit(LimitType::Energy, 10));
        if (row.rearmed) fresh.arm_pending_limit("CP", 1, limit(LimitType::Soc, 90));
        fresh.withdraw_pending_limit("CP", 1, armed);
        EXPECT_EQ(fresh.take_pending_limit("CP", 1), row.left);
    }
}

TEST(StationTransactionIds, AreRememberedUntilForgotten) {
    ChargePointService service{std::make_shared<test::FakeRepositories>()};
    EXPECT_EQ(service.station_transaction_id(7), std::nullopt);
    service.remember_station_transaction_id(7, "ST-7");
    EXPECT_EQ(service.station_transaction_id(7), "ST-7");
    service.forget_station_transaction_id(7);
    EXPECT_EQ(service.station_transaction_id(7), std::nullopt);
}

TEST(ReportRequestIds, AreUniquePerStationWithinOneSecond) {
    DeviceReportStore store;
    EXPECT_EQ(store.next_request_id("CP", 1000), 1000);
    EXPECT_EQ(store.next_request_id("CP", 1000), 1001);
    EXPECT_EQ(store.next_request_id("CP", 1000), 1002);
    EXPECT_EQ(store.next_request_id("OTHER", 1000), 1000);
    EXPECT_EQ(store.next_request_id("CP", 5000), 5000);
}

TEST(ReportRequestIds, AnAcceptedRequestKeepsPartsThatCameFirst) {
    DeviceReportStore store;
    store.append_report("CP", 7, {ReportVariable{.component = "C", .variable = "V"}}, true);
    store.open_report("CP", 7);
    auto report = store.get_latest_report("CP");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->request_id, 7);
    EXPECT_EQ(report->parts_received, 1);
    EXPECT_EQ(report->variables.size(), 1u);

    store.open_report("CP", 8);
    report = store.get_latest_report("CP");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->request_id, 8);
    EXPECT_TRUE(report->in_progress);
    EXPECT_EQ(report->parts_received, 0);
}

}  // namespace
}  // namespace velkora::app
