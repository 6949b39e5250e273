/*
 * Checks the billing of stopped sessions: the bill's amounts, the columns it may write, the
 * connector totals it adds to, and that a second run changes nothing. Each test starts from seven
 * sessions that are stopped but not yet billed, and most of them work on number 7. Results are
 * compared both as the returned bill and as joined column text.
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

using domain::BillingStatus;
using domain::BillingUpdate;

class BillingRepositoryTest : public RepoTest {
protected:
    // Leaves sessions 1 to 7 on connector 1 at 2500 per kWh. Each runs from 1000 to 13500 Wh, so
    // 12500 Wh or 12.5 kWh, which costs 12.5 * 2500 = 31250.
    void SetUp() override {
        domain::ChargePoint cp = domain::ChargePoint::create("CP-7");
        cp.add_connector(1);
        cp.connectors[0].pricing.price_per_kwh = 2500;
        ASSERT_TRUE(run<cps::Save>(cp));
        for (int i = 0; i < 7; ++i) {
            auto t = domain::Transaction::create(0, "CP-7", 1, "TAG", 1000);
            t.started_at = at();
            ASSERT_TRUE(run<tx::Create>(t));
        }
        // Stopping by SQL goes round the billing job, so the cost stays NULL and the connector
        // totals stay at zero. last_meter_value is kept apart from meter_stop, so a mix-up of the
        // two would show.
        exec("UPDATE transactions SET meter_stop = 13500, energy_consumed = 12500, status = 'Completed', "
             "last_meter_value = 13400, stopped_at = '2025-03-01T11:01:00+00:00'");
    }

    // The expected bill of a session from SetUp; duration_seconds is left at 0 and has to be set
    // before comparing with a real bill.
    static BillingUpdate bill(std::int32_t id = 7) {
        return BillingUpdate{.transaction_id = id,
                             .energy_wh = 12500,
                             .energy_cost = 31250,
                             .time_cost = 0,
                             .session_fee = 0,
                             .total_cost = 31250,
                             .currency = "UZS",
                             .duration_seconds = 0,
                             .billing_status = BillingStatus::Calculated};
    }
    // In SQLite one NULL operand makes the whole joined text NULL, so this gives the full row only
    // after billing.
    std::string row7() {
        return scalar("SELECT meter_start || '|' || meter_stop || '|' || energy_consumed || '|' || status || '|' || "
                      "last_meter_value || '|' || currency || '|' || energy_cost || '|' || time_cost || '|' || "
                      "session_fee || '|' || total_cost || '|' || billing_status FROM transactions WHERE id = 7");
    }
};

TEST_F(BillingRepositoryTest, BillingAStoppedSessionWritesTheBillColumnsOnly) {
    ASSERT_TRUE(*run<bill::BillStopped>(7));
    EXPECT_EQ(row7(), "1000|13500|12500|Completed|13400|UZS|31250|0|0|31250|Calculated");
}

// Both jobs give the same error for a missing session, and the count shows that none of the seven
// was billed by mistake.
TEST_F(BillingRepositoryTest, UnknownTransactionIsNotFound) {
    auto r = run<bill::BillStopped>(99);
    EXPECT_EQ(r.error(), DomainError::not_found("Transaction", "id", "99"));
    EXPECT_EQ(run<bill::StopAndBill>(domain::StopRequest{.transaction_id = 99, .meter_stop = 1}).error(), r.error());
    EXPECT_EQ(count("SELECT count(*) FROM transactions WHERE total_cost IS NOT NULL"), 0);
}

// Only readability is checked, not which status a text maps to: an odd spelling such as "paid", or
// NULL, must not make the session unreadable.
TEST_F(BillingRepositoryTest, AnyStoredBillStatusLeavesItsSessionReadable) {
    for (const char* stored : {"Pending", "Calculated", "Invoiced", "Paid", "Failed", "paid", ""}) {
        exec(fmt::format("UPDATE transactions SET total_cost = 1, billing_status = '{}' WHERE id = 1", stored));
        EXPECT_TRUE(run<tx::FindById>(1).value()) << stored;
    }
    exec("UPDATE transactions SET billing_status = NULL WHERE id = 1");
    EXPECT_TRUE(run<tx::FindById>(1).value());
}

TEST_F(BillingRepositoryTest, BillingAStoppedSessionBillsAndCountsExactlyOnce) {
    const auto first = run<bill::BillStopped>(7);
    ASSERT_TRUE(first && *first);
    BillingUpdate expected = bill();
    // From 10:15:30 to 11:01:00 is 45 minutes 30 seconds, or 2730 seconds.
    expected.duration_seconds = 2730;
    EXPECT_EQ((*first)->bill, expected);
    // The second run succeeds but holds no bill. The totals below would read 25000/62500/2 had it
    // counted again.
    const auto again = run<bill::BillStopped>(7);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(row7(), "1000|13500|12500|Completed|13400|UZS|31250|0|0|31250|Calculated");
    EXPECT_EQ(scalar("SELECT total_energy_wh || '/' || total_amount || '/' || total_transaction_count || '/' || "
                     "shift_energy_wh || '/' || shift_amount || '/' || shift_transaction_count FROM connectors"),
              "12500/31250/1/12500/31250/1");
}

TEST_F(BillingRepositoryTest, ASessionOnAConnectorNeverAnnouncedIsStillBilled) {
    exec("UPDATE transactions SET connector_id = 5 WHERE id = 7");
    ASSERT_TRUE(*run<bill::BillStopped>(7));
    // The connector is added at no price: the session is billed (at 0) and counted there.
    EXPECT_EQ(scalar("SELECT total_cost FROM transactions WHERE id = 7"), "0");
    // Connector 1, where the session was created, gets nothing: the totals follow the connector_id
    // the row has when it is billed.
    EXPECT_EQ(scalar("SELECT total_transaction_count FROM connectors WHERE connector_id = 1"), "0");
    EXPECT_EQ(scalar("SELECT total_transaction_count || '/' || total_energy_wh FROM connectors WHERE connector_id = 5"),
              "1/12500");
}

}  // namespace
}  // namespace velkora::infra::db::testing
