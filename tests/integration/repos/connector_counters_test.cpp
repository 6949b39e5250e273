/*
 * Checks the running totals kept per connector: billed stops add to the lifetime and shift
 * counters, a shift reset clears the shift part alone, and pricing is set separately. SetUp gives
 * connector 1 non-zero counters, so tests can tell adding from overwriting, and leaves connector 2
 * at its defaults. Most results are read back through connector(), which loads the station anew,
 * and the others come from SQL or captured log lines.
 */
#include "repo_fixture.hpp"

#include "domain/storage/charge_points.hpp"
#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"

#include "shared/logging/log.hpp"

namespace velkora::infra::db::testing {
namespace {

namespace cps = domain::storage::charge_points;
namespace bill = domain::storage::billing;
namespace tx = domain::storage::transactions;

using domain::ChargePoint;
using domain::Connector;

class ConnectorCountersTest : public RepoTest {
protected:
    void SetUp() override {
        ChargePoint cp = ChargePoint::create("CP-7");
        cp.add_connector(1);
        cp.add_connector(2);
        // The seeded amounts agree with the price: 1000 Wh at 2500 per kWh is 2500, and 200 Wh is
        // 500.
        Connector& c1 = cp.connectors[0];
        c1.total_energy_wh = 1000;
        c1.total_amount = 2500;
        c1.total_transaction_count = 3;
        c1.shift_energy_wh = 200;
        c1.shift_amount = 500;
        c1.shift_transaction_count = 1;
        c1.pricing.price_per_kwh = 2500;
        c1.last_shift_reset = at();
        ASSERT_TRUE(run<cps::Save>(cp));
    }

    // A session on the connector, stopped and billed at the reading (2500 per kWh on connector 1).
    void stop_session(std::int32_t connector, std::int32_t meter_start, std::int32_t meter_stop) {
        const auto t = ok(run<tx::Create>(domain::Transaction::create(0, "CP-7", connector, "T", meter_start)));
        // Requiring stopped_now makes sure the counters were changed by this stop and not left
        // alone by a repeated one.
        ASSERT_TRUE(ok(run<bill::StopAndBill>(domain::StopRequest{.transaction_id = t.id, .meter_stop = meter_stop}))
                        .stopped_now);
    }
    Connector connector(std::int32_t n) {
        // The outer dereference opens the call's result, the inner one the optional station.
        const ChargePoint cp = **run<cps::FindById>("CP-7");
        if (const Connector* c = cp.find_connector(n)) return *c;
        // ASSERT macros cannot be used in a function that returns a value, so a missing connector
        // is recorded here and an empty one is returned.
        ADD_FAILURE() << "no connector " << n;
        return {};
    }
};

TEST_F(ConnectorCountersTest, ABilledStopAddsToBothTotalsAndCountsTheSession) {
    log::Capture capture;
    stop_session(1, 0, 12500);
    const Connector c = connector(1);
    // 12500 Wh at 2500 per kWh costs 31250. The totals go from 1000 to 13500 Wh and from 2500 to
    // 33750, the shift from 200 to 12700 Wh and from 500 to 31750.
    EXPECT_EQ(c.total_energy_wh, 13500);
    EXPECT_EQ(c.total_amount, 33750);
    EXPECT_EQ(c.total_transaction_count, 4);
    EXPECT_EQ(c.shift_energy_wh, 12700);
    EXPECT_EQ(c.shift_amount, 31750);
    EXPECT_EQ(c.shift_transaction_count, 2);
    EXPECT_EQ(c.pricing, (domain::ConnectorPricing{2500, "UZS"}));
    EXPECT_EQ(c.last_shift_reset, at());
    EXPECT_TRUE(capture.contains(log::Level::debug, "Connector CP-7:1 totalizers updated: +12500 Wh, +31250 amount"));
}

TEST_F(ConnectorCountersTest, ZeroStillCountsAndAMeterGoingBackwardsNeverLowersTheTotals) {
    stop_session(1, 500, 500);
    // The difference would be -100 Wh, but it is billed as 0. Both stops still count as sessions,
    // taking the total from 3 to 5 and the shift from 1 to 3.
    stop_session(1, 500, 400);
    const Connector c = connector(1);
    EXPECT_EQ(c.total_transaction_count, 5);
    EXPECT_EQ(c.shift_transaction_count, 3);
    EXPECT_EQ(c.total_energy_wh, 1000);
    EXPECT_EQ(c.shift_energy_wh, 200);
    EXPECT_EQ(c.total_amount, 2500);
    EXPECT_EQ(c.shift_amount, 500);
}

TEST_F(ConnectorCountersTest, ShiftResetZeroesTheShiftOnly) {
    // Taken before the call, so the stored reset time can be checked against a lower bound without
    // knowing it exactly.
    const auto before = shared::utc_now();
    ASSERT_TRUE(run<cps::ResetConnectorShift>("CP-7", 1u));
    const Connector c = connector(1);
    EXPECT_EQ(c.shift_energy_wh, 0);
    EXPECT_EQ(c.shift_amount, 0);
    EXPECT_EQ(c.shift_transaction_count, 0);
    ASSERT_TRUE(c.last_shift_reset);
    EXPECT_GE(*c.last_shift_reset, before);
    EXPECT_EQ(c.total_energy_wh, 1000);
    EXPECT_EQ(c.total_transaction_count, 3);
}

TEST_F(ConnectorCountersTest, ResetAllUsesOneTimeForEveryConnector) {
    ChargePoint other = ChargePoint::create("CP-8");
    other.add_connector(1);
    // A second station with a non-zero shift amount shows that the reset reaches beyond CP-7. The
    // count of 3 below is two connectors there and one here.
    other.connectors[0].shift_amount = 99;
    ASSERT_TRUE(run<cps::Save>(other));
    log::Capture capture;
    ASSERT_TRUE(run<cps::ResetAllShifts>());
    EXPECT_EQ(count("SELECT count(*) FROM connectors WHERE shift_energy_wh + shift_amount + shift_transaction_count = 0"),
              3);
    // A clock read per connector could leave several different times, while one shared time marks
    // the same shift boundary for the whole site.
    EXPECT_EQ(count("SELECT count(DISTINCT last_shift_reset) FROM connectors"), 1);
    EXPECT_TRUE(capture.contains(log::Level::info, "All connector shift counters reset"));
}

TEST_F(ConnectorCountersTest, ResetAllWithoutConnectorsSucceeds) {
    exec("DELETE FROM connectors");
    log::Capture capture;
    // Updating no rows is a success here, unlike the reset of one named connector, which reports
    // not found.
    ASSERT_TRUE(run<cps::ResetAllShifts>());
    EXPECT_TRUE(capture.contains("All connector shift counters reset"));
}

TEST_F(ConnectorCountersTest, PricingIsStoredAsGiven) {
    log::Capture capture;
    // A negative price and an empty currency go in as they are: the storage layer does not check
    // them, so any such rule has to be applied by the caller.
    ASSERT_TRUE(run<cps::UpdateConnectorPricing>("CP-7", 2u, domain::ConnectorPricing{-5, ""}));
    EXPECT_EQ(connector(2).pricing, (domain::ConnectorPricing{-5, ""}));
    EXPECT_EQ(connector(1).pricing.price_per_kwh, 2500);
    EXPECT_TRUE(capture.contains(log::Level::info, "Connector CP-7:2 pricing updated to -5 per kWh"));
}

TEST_F(ConnectorCountersTest, UnknownConnectorOrStationIsNotFound) {
    // Snapshot of the columns a wrong update would touch. Comparing it at the end shows that the
    // failed calls wrote nothing.
    const std::string before = scalar("SELECT group_concat(updated_at || shift_amount) FROM connectors");
    const auto missing = DomainError::not_found("Connector", "id", "CP-7:9");
    EXPECT_EQ(run<cps::UpdateConnectorPricing>("CP-7", 9u, domain::ConnectorPricing{1, "UZS"}).error(), missing);
    EXPECT_EQ(run<cps::ResetConnectorShift>("CP-7", 9u).error(), missing);
    // Connector 1 exists on CP-7 only, so the lookup must use both station and number. An unknown
    // station is reported as a missing connector.
    EXPECT_EQ(run<cps::ResetConnectorShift>("CP-X", 1u).error(), DomainError::not_found("Connector", "id", "CP-X:1"));
    EXPECT_EQ(scalar("SELECT group_concat(updated_at || shift_amount) FROM connectors"), before);
}

}  // namespace
}  // namespace velkora::infra::db::testing
