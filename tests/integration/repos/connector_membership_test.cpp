/*
 * Checks adding and removing single connectors, running one list of steps against both the
 * database and the in-memory fake used by service tests. run_membership_steps() takes the two
 * operations as callbacks and checks their outcomes, and each test then looks at what is left in
 * its own store. Both start from seeded_station(), as the expected outcomes depend on its
 * connectors. If the two stores answered differently, tests built on the fake would prove little
 * about the real one.
 */
#include "repo_fixture.hpp"

#include "domain/storage/charge_points.hpp"

#include "support/fake_repositories.hpp"

#include <functional>

namespace velkora::infra::db::testing {
namespace {

namespace cps = domain::storage::charge_points;

using domain::ChargePoint;
using domain::ConnectorAddOutcome;
using domain::ConnectorRemoveOutcome;

// The same steps against a repository, with the station CP-7 holding connectors 1 and 2 and
// connector 2 stored as Charging.
void run_membership_steps(const std::function<ConnectorAddOutcome(std::string, std::int32_t)>& add,
                          const std::function<ConnectorRemoveOutcome(std::string, std::int32_t)>& remove) {
    // The order matters, as each step builds on the state left by the earlier ones. Connector 3 is
    // added, 2 is kept because it is charging and 1 is removed, so 2 and 3 remain.
    EXPECT_EQ(add("CP-7", 3), ConnectorAddOutcome::added);
    EXPECT_EQ(add("CP-7", 3), ConnectorAddOutcome::exists);
    EXPECT_EQ(add("GHOST", 1), ConnectorAddOutcome::no_station);
    EXPECT_EQ(remove("GHOST", 1), ConnectorRemoveOutcome::no_station);
    EXPECT_EQ(remove("CP-7", 9), ConnectorRemoveOutcome::no_connector);
    EXPECT_EQ(remove("CP-7", 2), ConnectorRemoveOutcome::charging);
    EXPECT_EQ(remove("CP-7", 1), ConnectorRemoveOutcome::removed);
    EXPECT_EQ(remove("CP-7", 1), ConnectorRemoveOutcome::no_connector);
}

ChargePoint seeded_station() {
    ChargePoint cp = ChargePoint::create("CP-7");
    cp.add_connector(1);
    cp.add_connector(2);
    cp.connectors[1].status = domain::ConnectorStatus::Charging;
    // Marks the row of connector 2, so a test can see that it was not rewritten with defaults.
    cp.connectors[1].total_amount = 4200;
    return cp;
}

class ConnectorMembershipTest : public RepoTest {};

TEST_F(ConnectorMembershipTest, AddingAndRemovingTouchesOnlyThatConnectorRow) {
    ASSERT_TRUE(run<cps::Save>(seeded_station()));
    // Changes the station row behind the saved object's back. An add or remove that wrote a whole
    // loaded station back could undo such a change, and the before and after comparison would
    // catch it.
    exec("UPDATE charge_points SET password_hash = 'hash-set-meanwhile', status = 'Online', "
         "last_heartbeat = '2025-03-01T10:00:00+00:00', updated_at = '2025-03-01T10:00:00+00:00' WHERE id = 'CP-7'");
    const auto station_row = "SELECT password_hash || status || last_heartbeat || updated_at FROM charge_points";
    const auto before = scalar(station_row);

    run_membership_steps(
        [&](std::string id, std::int32_t n) { return run<cps::AddConnector>(std::move(id), n).value(); },
        [&](std::string id, std::int32_t n) { return run<cps::RemoveConnector>(std::move(id), n).value(); });

    EXPECT_EQ(scalar(station_row), before);
    EXPECT_EQ(scalar("SELECT group_concat(connector_id) FROM (SELECT connector_id FROM connectors ORDER BY 1)"), "2,3");
    EXPECT_EQ(scalar("SELECT total_amount FROM connectors WHERE connector_id = 2"), "4200");
    // Defaults of a new connector joined into one text: Available, price 0, UZS, 0 sessions, and
    // '-' for no shift reset. Without ifnull the NULL reset time would turn the whole text into
    // NULL.
    EXPECT_EQ(scalar("SELECT status || price_per_kwh || currency || total_transaction_count || "
                     "ifnull(last_shift_reset, '-') FROM connectors WHERE connector_id = 3"),
              "Available0UZS0-");
}

TEST_F(ConnectorMembershipTest, TheServiceTestsFakeGivesTheSameAnswers) {
    velkora::test::FakeRepositories fake;
    fake.stations["CP-7"] = seeded_station();
    run_membership_steps(
        [&](std::string id, std::int32_t n) { return ok(fake.run<cps::AddConnector>(std::move(id), n)); },
        [&](std::string id, std::int32_t n) { return ok(fake.run<cps::RemoveConnector>(std::move(id), n)); });
    std::vector<std::int32_t> ids;
    for (const auto& c : fake.stations["CP-7"].connectors) ids.push_back(c.connector_id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 3}));

    // Makes the next add fail once. Connector 4 is not there yet and would otherwise be added, so
    // the error can only come from this setting.
    fake.fail_next["cp.add_connector"] = 1;
    auto failed = await(fake.run<cps::AddConnector>("CP-7", 4));
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is_storage_error());
}

}  // namespace
}  // namespace velkora::infra::db::testing
