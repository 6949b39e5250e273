/*
 * Drives the transaction commands and queries against a SQLite database and checks the objects
 * they return as well as the text they leave in the columns. A session enters through `start`,
 * which builds it, lets the test arrange its fields and stores it. It is then changed by a stop or
 * a meter reading and read back with `find`, or with raw SQL where the stored form matters. Raw
 * updates also plant texts that the typed commands would not write.
 */
#include "repo_fixture.hpp"

#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"
#include "shared/logging/log.hpp"

#include <functional>

namespace velkora::infra::db::testing {
namespace {

namespace bill = domain::storage::billing;
namespace tx = domain::storage::transactions;

using domain::LimitType;
using domain::Transaction;
using domain::TransactionStatus;

// The tests assert literal ids such as 1, 2 and 3, so each one needs a transactions table that
// starts out empty.
class TransactionRepositoryTest : public RepoTest {
protected:
    void SetUp() override {
        insert_charge_point("CP-1");
        insert_charge_point("CP-2");
    }
    // A stored session; `arrange` sets its fields before it is stored.
    Transaction start(const std::string& cp = "CP-1", std::int32_t connector = 1, std::int32_t meter_start = 1000,
                      const std::function<void(Transaction&)>& arrange = {}) {
        // Id 0 is a placeholder. The store allocates the real one, so tests must go on with the
        // returned session.
        auto t = Transaction::create(0, cp, connector, "TAG-1", meter_start);
        // A fixed start lets a test compare the stored text. `arrange` runs afterwards and can
        // still replace it.
        t.started_at = at(500ms);
        if (arrange) arrange(t);
        auto created = run<tx::Create>(t);
        // This is EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
        // After a failure the caller gets the unsaved session, with id 0.
        EXPECT_TRUE(created) << created.error().display();
        return created.value_or(t);
    }
    // An error throws from value(), so an empty result means that no such session exists.
    std::optional<Transaction> find(std::int32_t id) { return run<tx::FindById>(id).value(); }
};

TEST_F(TransactionRepositoryTest, CreateAllocatesIdsAndStoresAnEmptyBill) {
    EXPECT_EQ(start().id, 1);
    Transaction second = start("CP-2", 2);
    EXPECT_EQ(second.id, 2);
    EXPECT_EQ(scalar("SELECT currency FROM transactions WHERE id = 2"), "NULL");
    EXPECT_EQ(scalar("SELECT billing_status FROM transactions WHERE id = 2"), "Pending");
    // coalesce gives its first argument that is not null, so one "NULL" proves that all six
    // columns are unset.
    EXPECT_EQ(scalar("SELECT coalesce(total_cost, energy_cost, time_cost, session_fee, energy_consumed, tariff_id) "
                     "FROM transactions WHERE id = 2"),
              "NULL");
    EXPECT_EQ(scalar("SELECT started_at FROM transactions WHERE id = 2"), "2025-03-01T10:15:30.500+00:00");
    EXPECT_EQ(*find(2), second);
}

TEST_F(TransactionRepositoryTest, IdsOfDeletedSessionsAreNeverReused) {
    start();
    start();
    // This removes the highest id. Taking the largest remaining id plus one would hand out 2
    // again, while the test wants 3.
    exec("DELETE FROM transactions WHERE id = 2");
    EXPECT_EQ(start().id, 3);
}

TEST_F(TransactionRepositoryTest, EveryDomainFieldReadsBackUnchanged) {
    const Transaction t = start("CP-1", 1, 1000, [](Transaction& s) {
        // stop() comes first, so that the fixed stopped_at assigned below is the value that gets
        // stored.
        s.stop(13500, "Local");
        s.stopped_at = at(90s + 123456789ns);
        s.last_meter_value = 13000;
        s.current_power_w = 7400.5;
        s.current_soc = 80;
        s.last_meter_update = at(1us);
        s.limit_type = LimitType::Soc;
        s.limit_value = 90.0;
        s.external_order_id = "ORD-1";
        s.station_transaction_id = "ST-1";
    });
    EXPECT_EQ(*find(t.id), t);
    // 90 s after 10:15:30 is 10:17:00. The fraction takes as many groups of three digits as it
    // needs: nine digits here, six for 1us below, three for the 500ms of `start`.
    EXPECT_EQ(scalar("SELECT stopped_at FROM transactions"), "2025-03-01T10:17:00.123456789+00:00");
    EXPECT_EQ(scalar("SELECT last_meter_update FROM transactions"), "2025-03-01T10:15:30.000001+00:00");
    EXPECT_EQ(scalar("SELECT limit_type FROM transactions"), "soc");
    // 13500 - 1000 = 12500. The bill counts from the stop reading; the last meter value of 13000
    // would have given 12000.
    EXPECT_EQ(scalar("SELECT energy_consumed FROM transactions"), "12500");
}

TEST_F(TransactionRepositoryTest, NegativeConsumptionIsStoredAsComputed) {
    // 900 - 1000 = -100: a meter that ran backwards is neither refused nor raised to zero.
    start("CP-1", 1, 1000, [](Transaction& s) { s.stop(900, "Local"); });
    EXPECT_EQ(scalar("SELECT energy_consumed FROM transactions"), "-100");
}

TEST_F(TransactionRepositoryTest, AStopStopsOnce) {
    Transaction t = start();
    const domain::StopRequest first{.transaction_id = t.id, .meter_stop = 2000, .stop_reason = "Local"};
    const domain::StopRequest second{.transaction_id = t.id, .meter_stop = 9999, .stop_reason = "Remote"};
    EXPECT_EQ(ok(run<bill::StopAndBill>(first)).stopped_now, true);
    // A repeated stop succeeds but reports that it changed nothing. The first reading and reason
    // stay, so the energy remains 2000 - 1000 = 1000.
    EXPECT_EQ(ok(run<bill::StopAndBill>(second)).stopped_now, false);
    const Transaction stored = *find(t.id);
    EXPECT_EQ(stored.status, TransactionStatus::Completed);
    EXPECT_EQ(stored.meter_stop, 2000);
    EXPECT_EQ(stored.stop_reason, "Local");
    EXPECT_EQ(scalar("SELECT energy_consumed FROM transactions"), "1000");
}

TEST_F(TransactionRepositoryTest, AStopKeepsMeterDataWrittenMeanwhile) {
    Transaction t = start();
    // The reading arrives after `t` was loaded. The stop must leave these columns alone, so
    // last_meter_value stays 1800 and does not become the stop reading of 2000.
    ASSERT_TRUE(run<tx::RecordMeterData>(
        "CP-1", t.id, domain::MeterReading{.last_meter_value = 1800, .current_power_w = 7000.0, .current_soc = 55}));
    const domain::StopRequest stop{.transaction_id = t.id, .meter_stop = 2000, .stop_reason = "Local"};
    ASSERT_TRUE(ok(run<bill::StopAndBill>(stop)).stopped_now);
    const Transaction stored = *find(t.id);
    EXPECT_EQ(stored.last_meter_value, 1800);
    EXPECT_EQ(stored.current_soc, 55);
}

TEST_F(TransactionRepositoryTest, UnknownIdsAreNotFound) {
    const auto missing = DomainError::not_found("Transaction", "id", "42");
    // Both commands report the same error, with the id as text, and neither creates a row for it.
    EXPECT_EQ(run<bill::StopAndBill>(domain::StopRequest{.transaction_id = 42, .meter_stop = 1}).error(), missing);
    EXPECT_EQ(run<tx::RecordMeterData>("CP-1", 42, domain::MeterReading{.last_meter_value = 1}).error(), missing);
    EXPECT_FALSE(find(42));
    EXPECT_EQ(count("SELECT count(*) FROM transactions"), 0);
}

TEST_F(TransactionRepositoryTest, ActiveForConnectorIgnoresStoppedSessions) {
    start("CP-1", 2, 1000, [](Transaction& s) { s.stop(1500, "Local"); });
    EXPECT_FALSE(*run<tx::FindActiveForConnector>("CP-1", 2u));
    const Transaction running = start("CP-1", 2);
    // Same connector number, other charge point, stored later: a lookup by connector alone could
    // return this one.
    start("CP-2", 2);
    EXPECT_EQ((**run<tx::FindActiveForConnector>("CP-1", 2u)).id, running.id);
}

TEST_F(TransactionRepositoryTest, ListsComeInTheirOrder) {
    start("CP-1");
    start("CP-2");
    start("CP-1");
    // The three sessions share one started_at, so the ids show the order: highest first over all
    // stations, but lowest first once a charge point is given.
    auto all = *run<tx::FindPage>(domain::TransactionQuery{.limit = 10});
    EXPECT_EQ(all.total, 3u);
    ASSERT_EQ(all.items.size(), 3u);
    EXPECT_EQ(all.items[0].id, 3);
    EXPECT_EQ(all.items[2].id, 1);
    auto of_cp1 = *run<tx::FindPage>(domain::TransactionQuery{.charge_point_id = "CP-1", .limit = 10});
    EXPECT_EQ(of_cp1.total, 2u);
    ASSERT_EQ(of_cp1.items.size(), 2u);
    EXPECT_EQ(of_cp1.items[0].id, 1);
    EXPECT_EQ(of_cp1.items[1].id, 3);
}

TEST_F(TransactionRepositoryTest, MeterDataKeepsWhatIsNotGiven) {
    const Transaction t = start();
    ASSERT_TRUE(run<tx::RecordMeterData>(
        "CP-1", t.id, domain::MeterReading{.last_meter_value = 4000, .current_power_w = 7.0, .current_soc = 60}));
    // Started after the first reading, so that the captured lines belong to the partial update
    // below.
    log::Capture capture;
    ASSERT_TRUE(
        run<tx::RecordMeterData>("CP-1", t.id, domain::MeterReading{.last_meter_value = 5000, .current_soc = 80}));
    Transaction stored = *find(t.id);
    EXPECT_EQ(stored.last_meter_value, 5000);
    EXPECT_EQ(stored.current_power_w, 7.0);
    EXPECT_EQ(stored.current_soc, 80);
    ASSERT_TRUE(stored.last_meter_update);
    // The id in the text is 1 because this is the test's first session. A value that was not given
    // is logged as None, although the row keeps its old power of 7.0.
    EXPECT_TRUE(capture.contains(log::Level::debug,
                                 "Updating meter data for transaction 1: meter=Some(5000), power=None, soc=Some(80)"));

    log::Capture second;
    ASSERT_TRUE(run<tx::RecordMeterData>("CP-1", t.id, domain::MeterReading{.current_power_w = 7.0}));
    EXPECT_TRUE(second.contains("meter=None, power=Some(7.0), soc=None"));
}

TEST_F(TransactionRepositoryTest, StoredTextsReadBackByTheirRules) {
    struct Case {
        const char* status;
        const char* limit;  // nullptr: NULL
        TransactionStatus want_status;
        std::optional<LimitType> want_limit;
    };
    // Matching is exact, including case. An unknown status reads as Failed and an unknown limit
    // type as none, so odd text does not make the read fail: "completed" becomes Failed and
    // "Energy" gives no limit.
    const Case cases[] = {
        {"Active", "energy", TransactionStatus::Active, LimitType::Energy},
        {"Completed", "amount", TransactionStatus::Completed, LimitType::Amount},
        {"Failed", "soc", TransactionStatus::Failed, LimitType::Soc},
        {"completed", "Energy", TransactionStatus::Failed, std::nullopt},
        {"Stopped", "kwh", TransactionStatus::Failed, std::nullopt},
        {"", nullptr, TransactionStatus::Failed, std::nullopt},
    };
    const Transaction t = start();
    for (const auto& c : cases) {
        // No WHERE is needed, as the table holds one session. NULL has to go in unquoted, or it
        // would be stored as a word.
        exec(fmt::format("UPDATE transactions SET status = '{}', limit_type = {}", c.status,
                         c.limit ? fmt::format("'{}'", c.limit) : "NULL"));
        const Transaction stored = *find(t.id);
        EXPECT_EQ(stored.status, c.want_status) << c.status;
        EXPECT_EQ(stored.limit_type, c.want_limit) << (c.limit ? c.limit : "NULL");
    }
}

}  // namespace
}  // namespace velkora::infra::db::testing
