#include "repo_fixture.hpp"

#include <algorithm>
#include <future>
#include <set>

namespace velkora::infra::db::testing {
namespace {

class ConcurrencyTest : public RepoTest {
protected:
    void SetUp() override {
        domain::ChargePoint cp = domain::ChargePoint::create("CP-1");
        cp.add_connector(1);
        ASSERT_TRUE(await(repos_.charge_points().save(cp)));
    }

    // Starts every call at once on the runtime and waits for all of them.
    template <class Make>
    auto all_at_once(int n, Make make) {
        using Awaitable = decltype(make(0));
        std::vector<std::future<typename Awaitable::value_type>> futures;
        for (int i = 0; i < n; ++i)
            futures.push_back(shared::asio::co_spawn(runtime_.executor(), make(i), shared::asio::use_future));
        std::vector<typename Awaitable::value_type> out;
        for (auto& f : futures) out.push_back(f.get());
        return out;
    }
};

TEST_F(ConcurrencyTest, ConcurrentStartsGetDistinctIds) {
    constexpr int kStarts = 64;
    auto created = all_at_once(kStarts, [&](int i) {
        return repos_.transactions().create(domain::Transaction::create(0, "CP-1", 1, fmt::format("TAG-{}", i), i));
    });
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
    auto done = all_at_once(kSessions, [&](int i) {
        return repos_.charge_points().record_connector_transaction("CP-1", 1, 1000 + i, 2 * i);
    });
    for (const auto& d : done) ASSERT_TRUE(d) << d.error().display();
    // sum(1000 + i) = 100000 + 4950; sum(2i) = 9900
    EXPECT_EQ(scalar("SELECT total_energy_wh || '/' || total_amount || '/' || total_transaction_count || '/' || "
                     "shift_energy_wh || '/' || shift_amount || '/' || shift_transaction_count FROM connectors"),
              "104950/9900/100/104950/9900/100");
}

TEST_F(ConcurrencyTest, ConcurrentStopsAndBillingsOfOneSessionCountOnce) {
    auto t = *await(repos_.transactions().create(domain::Transaction::create(0, "CP-1", 1, "TAG", 1000)));
    t.stop(3000, "Local");
    auto stops = all_at_once(16, [&](int) { return repos_.transactions().stop_if_active(t); });
    EXPECT_EQ(std::ranges::count_if(stops, [](const auto& s) { return s && *s; }), 1);

    const domain::BillingUpdate bill{.transaction_id = t.id,
                                     .energy_wh = 2000,
                                     .energy_cost = 5000,
                                     .total_cost = 5000,
                                     .currency = "UZS",
                                     .billing_status = domain::BillingStatus::Calculated};
    auto bills = all_at_once(16, [&](int) {
        return repos_.billing().apply_billing(bill, domain::ConnectorCharge{"CP-1", 1, 2000, 5000});
    });
    for (const auto& b : bills) ASSERT_TRUE(b) << b.error().display();
    EXPECT_EQ(std::ranges::count_if(bills, [](const auto& b) { return *b; }), 1);
    EXPECT_EQ(scalar("SELECT total_energy_wh || '/' || total_amount || '/' || total_transaction_count FROM connectors"),
              "2000/5000/1");
}

TEST_F(ConcurrencyTest, ConcurrentReservationIdsAreDistinct) {
    auto ids = all_at_once(64, [&](int) { return repos_.reservations().next_id(); });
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
    auto outcomes = all_at_once(kStarts, [&](int i) {
        return repos_.transactions().start(domain::StartRequest{.charge_point_id = "CP-1",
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
        ids.insert(o->transaction.id);
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(count("SELECT count(*) FROM transactions WHERE station_transaction_id = 'ST-1'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM id_tags"), kStarts);  // every unknown tag registered once
}

}  // namespace
}  // namespace velkora::infra::db::testing
