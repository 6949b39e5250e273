// The station counts and the heartbeat view read in SQL answer exactly what the whole-record
// algorithms over FindAll answer (the service tests' fake counts that way), at every edge of
// the staleness second.
#include "repo_fixture.hpp"

#include "domain/storage/charge_points.hpp"
#include "support/fake_repositories.hpp"

namespace velkora::infra::db::testing {
namespace {

namespace cps = domain::storage::charge_points;
using domain::ChargePoint;
using domain::ConnectorStatus;

class StationCountsTest : public RepoTest {
protected:
    domain::StationCounts in_sql(std::vector<std::string> connected, UtcTime now, std::chrono::seconds after) {
        return run<cps::CountStations>(std::move(connected), now, after).value();
    }
    domain::StationCounts in_memory(std::vector<std::string> connected, UtcTime now, std::chrono::seconds after) {
        velkora::test::FakeRepositories fake;
        const auto all = run<cps::FindAll>().value();
        for (const auto& cp : all) fake.stations[cp.id] = cp;
        return ok(fake.run<cps::CountStations>(std::move(connected), now, after));
    }
    // The heartbeat view of every station, taken from the whole records.
    std::vector<domain::StationHeartbeat> from_records() {
        std::vector<domain::StationHeartbeat> out;
        const auto all = run<cps::FindAll>().value();
        for (const auto& cp : all) out.push_back({cp.id, cp.last_heartbeat, cp.status});
        return out;
    }
};

TEST_F(StationCountsTest, CountsMatchTheWholeRecordAlgorithmAtEveryEdge) {
    const UtcTime now = at();
    struct Station {
        std::string id;
        std::optional<std::chrono::nanoseconds> age;  // none: never sent a heartbeat
        std::vector<ConnectorStatus> connectors;
    };
    const Station stations[] = {
        {"CP-NEVER", std::nullopt, {ConnectorStatus::Charging}},
        {"CP-179", 179s, {ConnectorStatus::Available}},
        {"CP-180", 180s, {}},
        {"CP-180.9", 180900ms, {ConnectorStatus::Charging, ConnectorStatus::Charging}},
        {"CP-181-less-1ns", 181s - 1ns, {}},
        {"CP-181", 181s, {ConnectorStatus::SuspendedEV}},
        {"CP-181+1ns", 181s + 1ns, {}},
        {"CP-181.5", 181500ms, {ConnectorStatus::Charging}},
        {"CP-182", 182s, {}},
        {"CP-DAY", 86400s, {ConnectorStatus::Faulted, ConnectorStatus::Charging}},
        {"CP-FUTURE", -2500ms, {ConnectorStatus::Charging}},
    };
    for (const auto& s : stations) {
        ChargePoint cp = ChargePoint::create(s.id);
        if (s.age) cp.last_heartbeat = now - *s.age;
        for (std::size_t i = 0; i < s.connectors.size(); ++i)
            cp.update_connector_status(static_cast<std::int32_t>(i + 1), s.connectors[i]);
        ASSERT_TRUE(run<cps::Save>(cp));
    }
    // Another stored form of the same kind of instant (181 s old).
    insert_charge_point("CP-Z");
    exec("UPDATE charge_points SET last_heartbeat = '2025-03-01T10:12:29Z' WHERE id = 'CP-Z'");

    const std::vector<std::string> everyone = {"CP-NEVER", "CP-180.9", "CP-181", "CP-181.5", "CP-DAY",
                                               "CP-FUTURE", "CP-Z", "CP-NOT-STORED", "CP-179"};
    struct Case {
        std::vector<std::string> connected;
        std::chrono::seconds after;
        domain::StationCounts expected;
    };
    const Case cases[] = {
        // The stale ones at 180 s: never, 181 s less 1 ns (180 whole seconds) is not, from 181 on.
        {everyone, 180s, {.total = 12, .connected = 8, .charging = 5, .stale = 7}},
        {{}, 180s, {.total = 12, .connected = 0, .charging = 0, .stale = 7}},
        {{"CP-180.9", "CP-180.9", "CP-NOT-STORED"}, 0s, {.total = 12, .connected = 1, .charging = 1, .stale = 11}},
        {{"CP-NEVER"}, std::chrono::seconds::max(), {.total = 12, .connected = 1, .charging = 1, .stale = 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(in_sql(c.connected, now, c.after), c.expected) << c.after.count();
        EXPECT_EQ(in_sql(c.connected, now, c.after), in_memory(c.connected, now, c.after)) << c.after.count();
    }
    // Every instant within the unsure second is decided like the whole-record algorithm does.
    for (auto shift = 0ns; shift <= 2s; shift += 250ms)
        EXPECT_EQ(in_sql(everyone, now + shift, 180s), in_memory(everyone, now + shift, 180s)) << shift.count();
}

TEST_F(StationCountsTest, NoStationsCountNothingAndTheHeartbeatViewFollowsFindAll) {
    EXPECT_EQ(in_sql({"CP-1"}, at(), 180s), domain::StationCounts{});
    EXPECT_TRUE(run<cps::FindHeartbeats>().value().empty());

    for (const auto* id : {"CP-B", "CP-A", "CP-\"quoted\\"}) {
        ChargePoint cp = ChargePoint::create(id);
        cp.last_heartbeat = at(123456789ns);
        cp.status = domain::ChargePointStatus::Offline;
        ASSERT_TRUE(run<cps::Save>(cp));
    }
    insert_charge_point("CP-NEVER");
    auto view = run<cps::FindHeartbeats>().value();
    auto expected = from_records();
    ASSERT_EQ(view.size(), 4u);
    for (std::size_t i = 0; i < view.size(); ++i) {
        EXPECT_EQ(view[i].id, expected[i].id);
        EXPECT_EQ(view[i].last_heartbeat, expected[i].last_heartbeat) << view[i].id;
        EXPECT_EQ(view[i].status, expected[i].status) << view[i].id;
    }
    EXPECT_EQ(view[0].id, "CP-B");
    // A page is read in SQL and is the same slice of the whole list.
    for (const auto& [offset, limit] : {std::pair<std::uint64_t, std::uint64_t>{0, 2}, {1, 2}, {3, 5}, {4, 1}, {9, 3},
                                        {0, 0}}) {
        const std::optional<domain::StationPage> window = domain::StationPage{.offset = offset, .limit = limit};
        auto page = run<cps::FindHeartbeats>(window).value();
        auto fallback = from_records();
        fallback.erase(fallback.begin(),
                       fallback.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, fallback.size())));
        if (fallback.size() > limit) fallback.resize(limit);
        ASSERT_EQ(page.size(), fallback.size()) << offset << "+" << limit;
        ASSERT_EQ(page.size(), std::min<std::uint64_t>(limit, view.size() - std::min<std::uint64_t>(offset, view.size())));
        for (std::size_t i = 0; i < page.size(); ++i) {
            EXPECT_EQ(page[i].id, view[offset + i].id);
            EXPECT_EQ(page[i].id, fallback[i].id);
            EXPECT_EQ(page[i].last_heartbeat, view[offset + i].last_heartbeat);
            EXPECT_EQ(page[i].status, view[offset + i].status);
        }
    }
    // An id with JSON's special characters is matched as it is.
    EXPECT_EQ(in_sql({"CP-\"quoted\\"}, at(), 180s).connected, 1u);
}

}  // namespace
}  // namespace velkora::infra::db::testing
