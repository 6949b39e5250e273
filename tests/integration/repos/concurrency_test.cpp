/*
 * Runs many storage calls at the same time against one database and checks that ids stay distinct,
 * counters lose no update and repeated requests take effect once. SetUp stores a single station
 * with one connector, so the calls compete for the same rows. all_at_once() starts the coroutines
 * and gathers their results, and each test then checks both the answers and, where rows are
 * written, the stored state.
 */
#include "repo_fixture.hpp"

#include "domain/storage/charge_points.hpp"
#include "domain/storage/reservations.hpp"
#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"

#include <algorithm>
#include <future>
#include <set>

namespace velkora::infra::db::testing {
namespace {

namespace cps = domain::storage::charge_points;
namespace bill = domain::storage::billing;
namespace tx = domain::storage::transactions;

class ConcurrencyTest : public RepoTest {
protected:
    void SetUp() override {
        domain::ChargePoint cp = domain::ChargePoint::create("CP-1");
        cp.add_connector(1);
        ASSERT_TRUE(run<cps::Save>(cp));
    }

    // Starts every call at once on the runtime and waits for all of them.
    template <class Make>
    auto all_at_once(int n, Make make) {
        using Awaitable = decltype(make(0));
        // Futures are kept in call order, so out[i] belongs to make(i) whichever call finishes
        // first.
        std::vector<std::future<typename Awaitable::value_type>> futures;
        for (int i = 0; i < n; ++i)
            futures.push_back(shared::asio::co_spawn(runtime_.executor(), make(i), shared::asio::use_future));
        // Waiting needs its own loop: a get() inside the starting loop would run the calls one
        // after another and remove the overlap under test.
        std::vector<typename Awaitable::value_type> out;
        for (auto& f : futures) out.push_back(f.get());
        return out;
    }
};

TEST_F(ConcurrencyTest, ConcurrentStartsGetDistinctIds) {
    constexpr int kStarts = 64;
    auto created = all_at_once(kStarts, [&](int i) {
        return repos_.run<tx::Create>(domain::Transaction::create(0, "CP-1", 1, fmt::format("TAG-{}", i), i));
    });
    // A duplicate id would collapse in the set and make it smaller than 64. With 64 distinct ids,
    // a lowest of 1 and a highest of 64 also rule out gaps.
    std::set<std::int32_t> ids;
    for (const auto& t : created) {
        ASSERT_TRUE(t) << t.error().display();
        ids.insert(t->id);
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kStarts));
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), kStarts);
    EXPECT_EQ(count("SELECT count(*) FROM transactions"), kStarts);
}

TEST_F(ConcurrencyTest, ConcurrentCounterUpdatesAddUpExactly) {
    constexpr int kSessions = 100;
    // 2000 per kWh is 2 per Wh, which keeps the expected amounts whole.
    ASSERT_TRUE(run<cps::UpdateConnectorPricing>("CP-1", 1u, domain::ConnectorPricing{2000, "UZS"}));
    std::vector<std::int32_t> ids;
    // Sessions are created one by one so that only the stops compete. Each starts at meter 0, so
    // session i uses 1000 + i Wh.
    for (int i = 0; i < kSessions; ++i)
        ids.push_back(ok(run<tx::Create>(domain::Transaction::create(0, "CP-1", 1, "TAG", 0))).id);
    auto done = all_at_once(kSessions, [&](int i) {
        return repos_.run<bill::StopAndBill>(
            domain::StopRequest{.transaction_id = ids[static_cast<std::size_t>(i)], .meter_stop = 1000 + i});
    });
    // Two things can go wrong here: the call can fail, or it can succeed without billing. The
    // message tells them apart.
    for (const auto& d : done) ASSERT_TRUE(d && d->billed) << (d ? "not billed" : d.error().display());
    // sum(1000 + i) = 100000 + 4950; at 2 per Wh twice that
    EXPECT_EQ(scalar("SELECT total_energy_wh || '/' || total_amount || '/' || total_transaction_count || '/' || "
                     "shift_energy_wh || '/' || shift_amount || '/' || shift_transaction_count FROM connectors"),
              "104950/209900/100/104950/209900/100");
}

TEST_F(ConcurrencyTest, ConcurrentStopsAndBillingsOfOneSessionCountOnce) {
    ASSERT_TRUE(run<cps::UpdateConnectorPricing>("CP-1", 1u, domain::ConnectorPricing{2500, "UZS"}));
    auto t = *run<tx::Create>(domain::Transaction::create(0, "CP-1", 1, "TAG", 1000));
    auto stops = all_at_once(16, [&](int) {
        return repos_.run<bill::StopAndBill>(
            domain::StopRequest{.transaction_id = t.id, .meter_stop = 3000, .stop_reason = "Local"});
    });
    for (const auto& s : stops) ASSERT_TRUE(s) << s.error().display();
    // All 16 calls must succeed, but just one may report that it stopped the session and just one
    // may carry a bill. The others are answered as repeats, not as errors.
    EXPECT_EQ(std::ranges::count_if(stops, [](const auto& s) { return s->stopped_now; }), 1);
    EXPECT_EQ(std::ranges::count_if(stops, [](const auto& s) { return s->billed.has_value(); }), 1);
    // 3000 - 1000 gives 2000 Wh, and at 2500 per kWh that costs 5000. A second billing would show
    // up as 4000/10000/2.
    EXPECT_EQ(scalar("SELECT total_energy_wh || '/' || total_amount || '/' || total_transaction_count FROM connectors"),
              "2000/5000/1");
}

TEST_F(ConcurrencyTest, ConcurrentReservationIdsAreDistinct) {
    // The calls store no reservation, so NextId itself has to hand a different number to each
    // caller.
    auto ids = all_at_once(64, [&](int) { return repos_.run<domain::storage::reservations::NextId>(); });
    std::set<std::int32_t> distinct;
    for (const auto& id : ids) {
        ASSERT_TRUE(id);
        distinct.insert(*id);
    }
    EXPECT_EQ(distinct.size(), ids.size());
}

TEST_F(ConcurrencyTest, ConcurrentStartsUnderOneStationIdStoreOneSession) {
    // A station that repeats its start while the first is still queued: one row, the rest repeats.
    constexpr int kStarts = 16;
    // Tag and meter reading differ per call and only the station's transaction id is shared, so
    // that id is what must identify a repeat.
    auto outcomes = all_at_once(kStarts, [&](int i) {
        return repos_.run<tx::Start>(domain::StartRequest{.charge_point_id = "CP-1",
                                                          .connector_id = 1,
                                                          .id_tag = fmt::format("TAG-{}", i),
                                                          .meter_start = 1000 + i,
                                                          .station_transaction_id = "ST-1"});
    });
    int started = 0;
    std::set<std::int32_t> ids;
    for (const auto& o : outcomes) {
        ASSERT_TRUE(o) << o.error().display();
        started += o->result == domain::StartResult::started;
        // Repeats return the stored session too, so the set ends up with a single id.
        ids.insert(o->transaction.id);
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM transactions WHERE station_transaction_id = 'ST-1'"), 1);
    // The repeats are answered as the first start was: only its tag was checked (and registered).
    EXPECT_EQ(count("SELECT count(*) FROM id_tags"), 1);
}

}  // namespace
}  // namespace velkora::infra::db::testing
