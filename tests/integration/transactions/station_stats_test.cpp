// A station's counts come from its running totals and partial indexes, and its kWh from their
// exact Wh sum where that settles the answer. The answer must stay the bytes of the whole history
// read in id order and added up one session after the other: that loop is the reference, over
// the same file, after starts, stops, raised final readings, forced stops, moves, deletions, a
// removed station and an upgrade that adds the totals up from an earlier file's rows.
#include "rest_tx_fixture.hpp"

#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/migrator/schema.hpp"
#include "infrastructure/database/sql/bind_all.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "support/run_async.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <cmath>
#include <random>

namespace velkora::resttx::test {
namespace {

using http::transactions::TransactionStats;

class StationStats : public RestTxTest {
protected:
    void adjust(config::AppConfig& config) override { config.rate_limit.api_requests_per_minute = 1'000'000; }

    // The station's rows in id order, counted and added up as the server once did.
    std::string reference(const std::string& station) {
        auto read = handle_->db().run_sync([&](SQLite::Database& c) {
            SQLite::Statement st(c, "SELECT status, meter_start, meter_stop FROM transactions "
                                    "WHERE charge_point_id = ? ORDER BY id");
            st.bind(1, station);
            domain::StationTransactionTotals totals;
            while (st.executeStep()) {
                const auto status = st.getColumn(0).getString();
                ++totals.total;
                if (status == "Active") ++totals.active;
                if (status != "Completed") continue;
                ++totals.completed;
                if (!st.getColumn(2).isNull())
                    totals.energy_kwh +=
                        static_cast<double>(st.getColumn(2).getInt64() - st.getColumn(1).getInt64()) / 1000.0;
            }
            return http::dump_json(http::ApiResponse<TransactionStats>::success(TransactionStats::of(totals)).to_json());
        });
        if (!read) throw std::runtime_error(read.error().message());
        return *read;
    }

    void expect_stations_same() {
        for (const std::string station : {"CP-A", "CP-B", "CP-C", "CP-EMPTY", "NOPE"}) {
            SCOPED_TRACE(station);
            const auto r = get("/api/v1/charge-points/" + station + "/transactions/stats");
            ASSERT_EQ(r.status, 200u) << r.body;
            EXPECT_EQ(r.body, reference(station));
        }
    }

    domain::StopAndBillOutcome stop(domain::StopRequest request) {
        domain::storage::Store billing;
        infra::db::bind_billing_sql(billing, handle_->db(), {});
        auto done = velkora::test::run_async(
            runtime_.executor(), billing.run<domain::storage::billing::StopAndBill>(std::move(request)), 20s);
        if (!done) throw std::runtime_error(done.error().message());
        return std::move(*done);
    }

    std::int32_t start(const std::string& station, std::int32_t connector, std::int64_t meter_start) {
        domain::storage::Store sessions;
        infra::db::bind_transaction_sql(sessions, handle_->db());
        auto done = velkora::test::run_async(
            runtime_.executor(),
            sessions.run<domain::storage::transactions::Start>(domain::StartRequest{.charge_point_id = station,
                                                                                    .connector_id = connector,
                                                                                    .id_tag = "TAG-1",
                                                                                    .check_id_tag = false,
                                                                                    .meter_start = meter_start}),
            20s);
        if (!done || done->result != domain::StartResult::started) throw std::runtime_error("no start");
        return done->transaction.id;
    }

    // Sessions in every status with small readings, so that many kWh sums land on a half
    // hundredth (where only the walk in id order tells the answer) and many do not.
    void seed_random(std::uint32_t random_seed, int count) {
        std::mt19937 random(random_seed);
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const std::array<const char*, 6> statuses{"Completed", "Completed", "Completed", "Active", "Failed",
                                                  "completed"};
        const std::array<const char*, 3> stations{"CP-A", "CP-B", "CP-C"};
        for (int i = 0; i < count; ++i) {
            SeedTx t;
            t.charge_point_id = stations[static_cast<std::size_t>(pick(3))];
            t.status = statuses[static_cast<std::size_t>(pick(6))];
            t.meter_start = pick(3) == 0 ? pick(2'000'000'000) : pick(100);
            if (pick(8) != 0) t.meter_stop = t.meter_start + pick(pick(4) == 0 ? 100'000 : 60) - (pick(20) == 0 ? 90 : 0);
            seed(t);
        }
    }
};

TEST_F(StationStats, TheCountsAndTheKwhAreTheWholeHistorysAfterEveryWrite) {
    for (const char* station : {"CP-A", "CP-B", "CP-C", "CP-EMPTY"}) seed_station(station);
    seed_connector("CP-A", 1, 1500);
    seed_connector("CP-B", 1, 2000);
    expect_stations_same();
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        seed_random(900 + static_cast<std::uint32_t>(round), 40);
        expect_stations_same();
    }

    // The server's writes: starts, a station's stop, a remote stop and the higher final reading
    // after it, a forced stop.
    const auto stopped = start("CP-A", 1, 1000);
    const auto remote = start("CP-B", 1, 500);
    const auto forced = start("CP-B", 2, 0);
    expect_stations_same();
    ASSERT_EQ(stop({.transaction_id = stopped, .meter_stop = 1005, .stop_reason = "Local"}).effect,
              domain::StopEffect::stopped);
    expect_stations_same();
    exec("UPDATE transactions SET last_meter_value = 2100 WHERE id = " + std::to_string(remote));
    ASSERT_EQ(stop({.transaction_id = remote, .stop_reason = std::string(domain::kRemoteStopReason),
                    .reading = domain::StopReading::last_stored})
                  .effect,
              domain::StopEffect::stopped);
    expect_stations_same();
    ASSERT_EQ(stop({.transaction_id = remote, .meter_stop = 9135, .final_reading = true}).effect,
              domain::StopEffect::raised);
    expect_stations_same();
    ASSERT_EQ(post("/api/v1/transactions/" + std::to_string(forced) + "/force-stop").status, 200u);
    expect_stations_same();

    // Writes the server never makes: statuses and readings changed, moves, deletions.
    exec("UPDATE transactions SET status = 'Completed', meter_stop = meter_start + 5 WHERE status = 'Active' "
         "AND id % 2 = 0");
    exec("UPDATE transactions SET meter_stop = meter_stop + 15 WHERE id % 7 = 0");
    exec("UPDATE transactions SET meter_start = meter_start - 1 WHERE id % 9 = 0");
    exec("UPDATE transactions SET charge_point_id = 'CP-EMPTY' WHERE id % 11 = 0");
    exec("UPDATE transactions SET status = 'Active', meter_stop = NULL WHERE id % 13 = 0");
    exec("DELETE FROM transactions WHERE id % 17 = 0");
    expect_stations_same();

    // A removed station's sessions go with it (none may be Active then); a station of that id
    // later starts from nothing.
    exec("UPDATE transactions SET status = 'Completed', meter_stop = meter_start + 25 "
         "WHERE charge_point_id = 'CP-A' AND status = 'Active'");
    expect_stations_same();
    ASSERT_EQ(del("/api/v1/charge-points/CP-A").status, 200u);
    EXPECT_EQ(scalar("SELECT count(*) FROM transactions WHERE charge_point_id = 'CP-A'"), "0");
    expect_stations_same();
    seed_station("CP-A");
    seed({.charge_point_id = "CP-A", .meter_start = 0, .meter_stop = 1234});
    expect_stations_same();
    EXPECT_EQ(get("/api/v1/charge-points/CP-A/transactions/stats").body,
              R"({"success":true,"data":{"total":1,"active":0,"completed":1,"total_energy_kwh":1.23}})");
}

// Sums of whole Wh that end in 5 are where the exact total and the one added up session by
// session may round apart; each is answered as added up in id order.
TEST_F(StationStats, SumsOnAHalfHundredthAreAddedUpInIdOrder) {
    seed_station("CP-A");
    for (const std::int32_t wh : {3, 1005, 7, 45, 35}) seed({.charge_point_id = "CP-A", .meter_start = 0, .meter_stop = wh});
    EXPECT_EQ(get("/api/v1/charge-points/CP-A/transactions/stats").body,
              R"({"success":true,"data":{"total":5,"active":0,"completed":5,"total_energy_kwh":1.09}})");
    // 3.745 kWh exactly, 3.7449999999999997 added up in id order: the answer is the latter's.
    seed_station("CP-B");
    for (const std::int32_t wh : {148, 548, 1128, 1776, 145})
        seed({.charge_point_id = "CP-B", .meter_start = 1000, .meter_stop = 1000 + wh});
    EXPECT_EQ(get("/api/v1/charge-points/CP-B/transactions/stats").body,
              R"({"success":true,"data":{"total":5,"active":0,"completed":5,"total_energy_kwh":3.74}})");
    std::mt19937 random(77);
    for (int i = 0; i < 300; ++i) {
        const auto wh = static_cast<std::int32_t>(random() % 2000);
        seed({.charge_point_id = "CP-A", .meter_start = 0, .meter_stop = wh});
        if (i % 10 == 0) {
            SCOPED_TRACE(i);
            EXPECT_EQ(get("/api/v1/charge-points/CP-A/transactions/stats").body, reference("CP-A"));
        }
    }
}

// An answer that needed the walk holds only while the station's Completed sessions stay as they
// were: readings swapped between two of them keep every total but not the sum in id order, and
// so does a session given a new id.
TEST_F(StationStats, AWalkedAnswerFollowsEveryChangeOfTheSessions) {
    seed_station("CP-A");
    std::vector<std::int32_t> ids;
    for (const std::int32_t wh : {148, 548, 1128, 1776, 145})
        ids.push_back(seed({.charge_point_id = "CP-A", .meter_start = 1000, .meter_stop = 1000 + wh}));
    const auto stats = [&] { return get("/api/v1/charge-points/CP-A/transactions/stats").body; };
    const auto answer = [](std::string_view kwh) {
        return fmt::format(R"({{"success":true,"data":{{"total":5,"active":0,"completed":5,"total_energy_kwh":{}}}}})",
                           kwh);
    };
    EXPECT_EQ(stats(), answer("3.74"));
    EXPECT_EQ(stats(), answer("3.74"));
    exec("UPDATE transactions SET meter_stop = 1145 WHERE id = " + std::to_string(ids[3]));
    exec("UPDATE transactions SET meter_stop = 2776 WHERE id = " + std::to_string(ids[4]));
    EXPECT_EQ(stats(), answer("3.75"));
    EXPECT_EQ(stats(), reference("CP-A"));
    exec("UPDATE transactions SET id = 1000 WHERE id = " + std::to_string(ids[0]));
    EXPECT_EQ(stats(), reference("CP-A"));
    exec("UPDATE transactions SET id = " + std::to_string(ids[0]) + " WHERE id = 1000");
    exec("UPDATE transactions SET status = 'Active' WHERE id = " + std::to_string(ids[2]));
    exec("UPDATE transactions SET status = 'Completed' WHERE id = " + std::to_string(ids[2]));
    EXPECT_EQ(stats(), answer("3.75"));
}

// A file an earlier version wrote has sessions and no station totals: the upgrade adds them up
// from its rows.
TEST_F(StationStats, AnEarlierFilesSessionsAreAddedUpOnTheUpgrade) {
    for (const char* station : {"CP-A", "CP-B", "CP-C", "CP-EMPTY"}) seed_station(station);
    seed_random(4242, 600);
    TearDown();
    query([](SQLite::Database& c) {
        // The step's own way down leaves the file as the earlier version kept it.
        infra::db::schema::SchemaManager m(c);
        for (const auto& step : infra::db::Migrator::migrations())
            if (step.name == "m20240101_000026_add_station_readings_to_totals" && !step.down(m))
                throw std::runtime_error("no way down");
        c.exec("DELETE FROM schema_migrations WHERE version = 'm20240101_000026_add_station_readings_to_totals'");
        return 0;
    });
    // Sessions the earlier version's triggers counted without their readings.
    query([](SQLite::Database& c) {
        c.exec("INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, meter_stop, started_at, "
               "status) VALUES ('CP-B', 1, 'T', 10, 1345, '2031-01-01T00:00:00+00:00', 'Completed')");
        return 0;
    });
    SetUp();
    EXPECT_NE(scalar("SELECT sum(meter_wh_size) FROM analytics_station_totals"), "0");
    expect_stations_same();
    exec("DELETE FROM transactions WHERE id % 5 = 0");
    seed_random(4343, 60);
    expect_stations_same();
}

}  // namespace
}  // namespace velkora::resttx::test
