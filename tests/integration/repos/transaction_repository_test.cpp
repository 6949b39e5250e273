#include "repo_fixture.hpp"

#include "shared/logging/log.hpp"

namespace velkora::infra::db::testing {
namespace {

using domain::LimitType;
using domain::Transaction;
using domain::TransactionStatus;

class TransactionRepositoryTest : public RepoTest {
protected:
    void SetUp() override {
        insert_charge_point("CP-1");
        insert_charge_point("CP-2");
    }
    domain::TransactionRepository& repo() { return repos_.transactions(); }

    Transaction start(const std::string& cp = "CP-1", std::int32_t connector = 1, std::int32_t meter_start = 1000) {
        auto t = Transaction::create(0, cp, connector, "TAG-1", meter_start);
        t.started_at = at(500ms);
        auto created = await(repo().create(t));
        EXPECT_TRUE(created) << created.error().display();
        return created.value_or(t);
    }
};

TEST_F(TransactionRepositoryTest, CreateAllocatesIdsAndStoresAnEmptyBill) {
    EXPECT_EQ(start().id, 1);
    Transaction second = start("CP-2", 2);
    EXPECT_EQ(second.id, 2);
    EXPECT_EQ(scalar("SELECT currency FROM transactions WHERE id = 2"), "NULL");
    EXPECT_EQ(scalar("SELECT billing_status FROM transactions WHERE id = 2"), "Pending");
    EXPECT_EQ(scalar("SELECT coalesce(total_cost, energy_cost, time_cost, session_fee, energy_consumed, tariff_id) "
                     "FROM transactions WHERE id = 2"),
              "NULL");
    EXPECT_EQ(scalar("SELECT started_at FROM transactions WHERE id = 2"), "2025-03-01T10:15:30.500+00:00");
    EXPECT_EQ(**await(repo().find_by_id(2)), second);
}

TEST_F(TransactionRepositoryTest, IdsOfDeletedSessionsAreNeverReused) {
    start();
    start();
    exec("DELETE FROM transactions WHERE id = 2");
    EXPECT_EQ(start().id, 3);
}

TEST_F(TransactionRepositoryTest, EveryDomainFieldReadsBackUnchanged) {
    Transaction t = start();
    t.stop(13500, "Local");
    t.stopped_at = at(90s + 123456789ns);
    t.last_meter_value = 13000;
    t.current_power_w = 7400.5;
    t.current_soc = 80;
    t.last_meter_update = at(1us);
    t.limit_type = LimitType::Soc;
    t.limit_value = 90.0;
    t.external_order_id = "ORD-1";
    ASSERT_TRUE(await(repo().update(t)));
    EXPECT_EQ(**await(repo().find_by_id(t.id)), t);
    EXPECT_EQ(scalar("SELECT stopped_at FROM transactions"), "2025-03-01T10:17:00.123456789+00:00");
    EXPECT_EQ(scalar("SELECT last_meter_update FROM transactions"), "2025-03-01T10:15:30.000001+00:00");
    EXPECT_EQ(scalar("SELECT limit_type FROM transactions"), "soc");
    EXPECT_EQ(scalar("SELECT energy_consumed FROM transactions"), "12500");
}

TEST_F(TransactionRepositoryTest, NegativeConsumptionIsStoredAsComputed) {
    Transaction t = start();
    t.stop(900, "Local");
    ASSERT_TRUE(await(repo().update(t)));
    EXPECT_EQ(scalar("SELECT energy_consumed FROM transactions"), "-100");
}

TEST_F(TransactionRepositoryTest, UpdateKeepsAStoredBill) {
    Transaction t = start();
    exec("UPDATE transactions SET total_cost = 31250, currency = 'UZS', energy_cost = 31250, time_cost = 0, "
         "session_fee = 0, billing_status = 'Calculated'");
    t.stop(13500, "Remote");
    ASSERT_TRUE(await(repo().update(t)));
    EXPECT_EQ(scalar("SELECT total_cost || currency || energy_cost || time_cost || session_fee || billing_status "
                     "FROM transactions"),
              "31250UZS3125000Calculated");
}

TEST_F(TransactionRepositoryTest, AStopStopsOnce) {
    Transaction t = start();
    auto& billing = repos_.billing();
    const domain::StopRequest first{.transaction_id = t.id, .meter_stop = 2000, .stop_reason = "Local"};
    const domain::StopRequest second{.transaction_id = t.id, .meter_stop = 9999, .stop_reason = "Remote"};
    EXPECT_EQ(ok(billing.stop_and_bill(first)).stopped_now, true);
    EXPECT_EQ(ok(billing.stop_and_bill(second)).stopped_now, false);
    const Transaction stored = **await(repo().find_by_id(t.id));
    EXPECT_EQ(stored.status, TransactionStatus::Completed);
    EXPECT_EQ(stored.meter_stop, 2000);
    EXPECT_EQ(stored.stop_reason, "Local");
    EXPECT_EQ(scalar("SELECT energy_consumed FROM transactions"), "1000");
}

TEST_F(TransactionRepositoryTest, AStopKeepsMeterDataWrittenMeanwhile) {
    Transaction t = start();
    ASSERT_TRUE(await(repo().update_meter_data(t.id, 1800, 7000.0, 55)));
    const domain::StopRequest stop{.transaction_id = t.id, .meter_stop = 2000, .stop_reason = "Local"};
    ASSERT_TRUE(ok(repos_.billing().stop_and_bill(stop)).stopped_now);
    const Transaction stored = **await(repo().find_by_id(t.id));
    EXPECT_EQ(stored.last_meter_value, 1800);
    EXPECT_EQ(stored.current_soc, 55);
}

TEST_F(TransactionRepositoryTest, UnknownIdsAreNotFound) {
    const auto missing = DomainError::not_found("Transaction", "id", "42");
    Transaction t = Transaction::create(42, "CP-1", 1, "T", 0);
    EXPECT_EQ(await(repo().update(t)).error(), missing);
    EXPECT_EQ(await(repos_.billing().stop_and_bill({.transaction_id = 42, .meter_stop = 1})).error(), missing);
    EXPECT_EQ(await(repo().update_meter_data(42, 1, {}, {})).error(), missing);
    EXPECT_FALSE(*await(repo().find_by_id(42)));
    EXPECT_EQ(count("SELECT count(*) FROM transactions"), 0);
}

TEST_F(TransactionRepositoryTest, ActiveForConnectorIgnoresStoppedSessions) {
    Transaction done = start("CP-1", 2);
    done.stop(1500, "Local");
    ASSERT_TRUE(await(repo().update(done)));
    EXPECT_FALSE(*await(repo().find_active_for_connector("CP-1", 2)));
    const Transaction running = start("CP-1", 2);
    start("CP-2", 2);
    EXPECT_EQ((**await(repo().find_active_for_connector("CP-1", 2))).id, running.id);
}

TEST_F(TransactionRepositoryTest, ListsComeInTheirOrder) {
    start("CP-1");
    start("CP-2");
    start("CP-1");
    auto all = *await(repo().find_page({.limit = 10}));
    EXPECT_EQ(all.total, 3u);
    ASSERT_EQ(all.items.size(), 3u);
    EXPECT_EQ(all.items[0].id, 3);
    EXPECT_EQ(all.items[2].id, 1);
    auto of_cp1 = *await(repo().find_page({.charge_point_id = "CP-1", .limit = 10}));
    EXPECT_EQ(of_cp1.total, 2u);
    ASSERT_EQ(of_cp1.items.size(), 2u);
    EXPECT_EQ(of_cp1.items[0].id, 1);
    EXPECT_EQ(of_cp1.items[1].id, 3);
}

TEST_F(TransactionRepositoryTest, MeterDataKeepsWhatIsNotGiven) {
    const Transaction t = start();
    ASSERT_TRUE(await(repo().update_meter_data(t.id, 4000, 7.0, 60)));
    log::Capture capture;
    ASSERT_TRUE(await(repo().update_meter_data(t.id, 5000, std::nullopt, 80)));
    Transaction stored = **await(repo().find_by_id(t.id));
    EXPECT_EQ(stored.last_meter_value, 5000);
    EXPECT_EQ(stored.current_power_w, 7.0);
    EXPECT_EQ(stored.current_soc, 80);
    ASSERT_TRUE(stored.last_meter_update);
    EXPECT_TRUE(capture.contains(log::Level::debug,
                                 "Updating meter data for transaction 1: meter=Some(5000), power=None, soc=Some(80)"));

    log::Capture second;
    ASSERT_TRUE(await(repo().update_meter_data(t.id, std::nullopt, 7.0, std::nullopt)));
    EXPECT_TRUE(second.contains("meter=None, power=Some(7.0), soc=None"));
}

TEST_F(TransactionRepositoryTest, StoredTextsReadBackByTheirRules) {
    struct Case {
        const char* status;
        const char* limit;  // nullptr: NULL
        TransactionStatus want_status;
        std::optional<LimitType> want_limit;
    };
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
        exec(fmt::format("UPDATE transactions SET status = '{}', limit_type = {}", c.status,
                         c.limit ? fmt::format("'{}'", c.limit) : "NULL"));
        const Transaction stored = **await(repo().find_by_id(t.id));
        EXPECT_EQ(stored.status, c.want_status) << c.status;
        EXPECT_EQ(stored.limit_type, c.want_limit) << (c.limit ? c.limit : "NULL");
    }
}

}  // namespace
}  // namespace velkora::infra::db::testing
