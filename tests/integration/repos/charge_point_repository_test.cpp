#include "repo_fixture.hpp"

#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"

#include "domain/storage/charging_profiles.hpp"

#include "shared/logging/log.hpp"

namespace velkora::infra::db::testing {
namespace {

namespace bill = domain::storage::billing;
namespace tx = domain::storage::transactions;

using domain::ChargePoint;
using domain::ChargePointStatus;
using domain::Connector;
using domain::ConnectorStatus;
using domain::OcppVersion;

class ChargePointRepositoryTest : public RepoTest {
protected:
    domain::ChargePointRepository& repo() { return repos_.charge_points(); }

    ChargePoint station(const std::string& id) {
        ChargePoint cp = ChargePoint::create(id);
        cp.registered_at = at(250ms);
        return cp;
    }
};

TEST_F(ChargePointRepositoryTest, SavedStationReadsBackWithConnectorsInNumberOrder) {
    ChargePoint cp = station("CP-1");
    cp.serial_number = "SN-9";
    cp.ocpp_version = OcppVersion::V201;
    cp.status = ChargePointStatus::Online;
    cp.last_heartbeat = at(123456us);
    cp.password_hash = "$2b$12$hash";
    cp.update_connector_status(2, ConnectorStatus::Charging);
    cp.update_connector_status(1, ConnectorStatus::Faulted);
    cp.connectors[0].error_code = "GroundFailure";
    cp.connectors[0].pricing.price_per_kwh = 2500;
    cp.connectors[0].last_shift_reset = at(1ns);
    ASSERT_TRUE(await(repo().save(cp)));

    // Connector 2 was inserted first; the read lists by number.
    EXPECT_EQ(scalar("SELECT connector_id FROM connectors ORDER BY id LIMIT 1"), "2");
    auto found = await(repo().find_by_id("CP-1"));
    ASSERT_TRUE(found && *found);
    ChargePoint expected = cp;
    expected.vendor = "";
    expected.model = "";
    std::swap(expected.connectors[0], expected.connectors[1]);
    EXPECT_EQ(**found, expected);
}

TEST_F(ChargePointRepositoryTest, StoredFormsOfTimesVersionAndMissingTexts) {
    ChargePoint cp = station("CP-1");
    cp.last_heartbeat = at();
    cp.ocpp_version = OcppVersion::V16;
    ASSERT_TRUE(await(repo().save(cp)));
    EXPECT_EQ(scalar("SELECT registered_at FROM charge_points"), "2025-03-01T10:15:30.250+00:00");
    EXPECT_EQ(scalar("SELECT last_heartbeat FROM charge_points"), "2025-03-01T10:15:30+00:00");
    EXPECT_EQ(scalar("SELECT ocpp_version FROM charge_points"), "V16");
    EXPECT_EQ(scalar("SELECT status FROM charge_points"), "Unknown");
    EXPECT_EQ(scalar("SELECT vendor || '|' || model FROM charge_points"), "|");
    EXPECT_EQ(scalar("SELECT serial_number FROM charge_points"), "NULL");
    EXPECT_EQ(scalar("SELECT typeof(updated_at) FROM charge_points"), "text");
}

TEST_F(ChargePointRepositoryTest, StoredTextsReadBackByTheirRules) {
    struct Case {
        const char* status;
        const char* version;
        ChargePointStatus want_status;
        std::optional<OcppVersion> want_version;
    };
    const Case cases[] = {
        {"Online", "V201", ChargePointStatus::Online, OcppVersion::V201},
        {"online", "V16", ChargePointStatus::Online, OcppVersion::V16},
        {"OFFLINE", "V21", ChargePointStatus::Offline, OcppVersion::V21},
        {"Unavailable", "v201", ChargePointStatus::Unavailable, std::nullopt},
        {"Online ", "OCPP 2.0.1", ChargePointStatus::Unknown, std::nullopt},
        {"Faulted", "", ChargePointStatus::Unknown, std::nullopt},
    };
    for (const auto& c : cases) {
        exec("DELETE FROM charge_points");
        exec(fmt::format("INSERT INTO charge_points (id, vendor, model, status, ocpp_version, registered_at) "
                         "VALUES ('CP', 'V', 'M', '{}', '{}', '2025-03-01T10:00:00Z')",
                         c.status, c.version));
        auto found = await(repo().find_by_id("CP"));
        ASSERT_TRUE(found && *found) << c.status;
        EXPECT_EQ((*found)->status, c.want_status) << c.status;
        EXPECT_EQ((*found)->ocpp_version, c.want_version) << c.version;
    }
}

TEST_F(ChargePointRepositoryTest, ConnectorStatusTextsReadExactly) {
    struct Case {
        const char* stored;
        ConnectorStatus want;
    };
    const Case cases[] = {
        {"Available", ConnectorStatus::Available},     {"Preparing", ConnectorStatus::Preparing},
        {"Charging", ConnectorStatus::Charging},       {"SuspendedEV", ConnectorStatus::SuspendedEV},
        {"SuspendedEVSE", ConnectorStatus::SuspendedEVSE}, {"Finishing", ConnectorStatus::Finishing},
        {"Reserved", ConnectorStatus::Reserved},       {"Faulted", ConnectorStatus::Faulted},
        {"Unavailable", ConnectorStatus::Unavailable}, {"charging", ConnectorStatus::Unavailable},
        {"Charging ", ConnectorStatus::Unavailable},   {"", ConnectorStatus::Unavailable},
    };
    insert_charge_point("CP");
    for (const auto& c : cases) {
        exec("DELETE FROM connectors");
        exec(fmt::format("INSERT INTO connectors (charge_point_id, connector_id, status, updated_at) "
                         "VALUES ('CP', 1, '{}', '2025-03-01T10:00:00+00:00')",
                         c.stored));
        auto found = await(repo().find_by_id("CP"));
        ASSERT_TRUE(found && *found && (*found)->connectors.size() == 1) << c.stored;
        EXPECT_EQ((*found)->connectors[0].status, c.want) << '"' << c.stored << '"';
    }
}

TEST_F(ChargePointRepositoryTest, SaveOfAnExistingIdIsAConflictAndChangesNothing) {
    ASSERT_TRUE(await(repo().save(station("CP-1"))));
    const std::string before = scalar("SELECT updated_at FROM charge_points");
    ChargePoint again = station("CP-1");
    again.vendor = "Other";
    again.add_connector(1);
    auto saved = await(repo().save(again));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), DomainError::conflict("Charge point 'CP-1' already exists"));
    EXPECT_EQ(saved.error().display(), "Already exists: Charge point 'CP-1' already exists");
    EXPECT_EQ(scalar("SELECT updated_at || vendor FROM charge_points"), before);
    EXPECT_EQ(count("SELECT count(*) FROM connectors"), 0);
}

TEST_F(ChargePointRepositoryTest, SaveIsAllOrNothing) {
    ChargePoint cp = station("CP-1");
    cp.add_connector(1);
    cp.connectors.push_back(Connector::create(1));  // breaks the unique index
    auto saved = await(repo().save(cp));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is_storage_error());
    EXPECT_NE(saved.error().message().find("UNIQUE constraint failed"), std::string::npos) << saved.error().message();
    EXPECT_EQ(count("SELECT count(*) FROM charge_points"), 0);
}

TEST_F(ChargePointRepositoryTest, UpdateMakesConnectorsTheListButKeepsTheirMoney) {
    ChargePoint cp = station("CP-1");
    cp.add_connector(1);
    cp.add_connector(2);
    cp.add_connector(3);
    ASSERT_TRUE(await(repo().save(cp)));
    ChargePoint stale = **await(repo().find_by_id("CP-1"));

    ASSERT_TRUE(await(repo().update_connector_pricing("CP-1", 1, {2500, "USD"})));
    // A session of 12.5 kWh billed on connector 1 (at 2500 per kWh).
    const auto session = ok(run<tx::Create>(domain::Transaction::create(0, "CP-1", 1, "TAG", 0)));
    ASSERT_TRUE(
        ok(run<bill::StopAndBill>(domain::StopRequest{.transaction_id = session.id, .meter_stop = 12500})).billed);

    // A record read before the billing is written back with a status change and one
    // connector fewer.
    stale.status = ChargePointStatus::Offline;
    stale.vendor = "ABB";
    stale.connectors.pop_back();
    stale.connectors[0].status = ConnectorStatus::Charging;
    stale.connectors[0].error_info = "hot";
    ASSERT_TRUE(await(repo().update(stale)));

    const ChargePoint now = **await(repo().find_by_id("CP-1"));
    EXPECT_EQ(now.status, ChargePointStatus::Offline);
    EXPECT_EQ(now.vendor, "ABB");
    ASSERT_EQ(now.connectors.size(), 2u);
    const Connector& c1 = now.connectors[0];
    EXPECT_EQ(c1.status, ConnectorStatus::Charging);
    EXPECT_EQ(c1.error_info, "hot");
    EXPECT_EQ(c1.pricing, (domain::ConnectorPricing{2500, "USD"}));
    EXPECT_EQ(c1.total_energy_wh, 12500);
    EXPECT_EQ(c1.shift_amount, 31250);
    EXPECT_EQ(c1.total_transaction_count, 1);
    EXPECT_EQ(now.connectors[1].connector_id, 2);
}

TEST_F(ChargePointRepositoryTest, UpdateAddsNewConnectorsWithTheirValuesAndCanEmptyTheList) {
    ChargePoint cp = station("CP-1");
    ASSERT_TRUE(await(repo().save(cp)));
    cp.add_connector(5);
    cp.connectors[0].pricing.price_per_kwh = 700;
    ASSERT_TRUE(await(repo().update(cp)));
    EXPECT_EQ((**await(repo().find_by_id("CP-1"))).connectors, cp.connectors);

    cp.connectors.clear();
    ASSERT_TRUE(await(repo().update(cp)));
    EXPECT_TRUE((**await(repo().find_by_id("CP-1"))).connectors.empty());
}

TEST_F(ChargePointRepositoryTest, UpdateRefusesAConnectorListedTwice) {
    ChargePoint cp = station("CP-1");
    cp.add_connector(1);
    ASSERT_TRUE(await(repo().save(cp)));
    cp.status = ChargePointStatus::Online;
    cp.connectors.push_back(Connector::create(1));
    auto updated = await(repo().update(cp));
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().kind(), DomainError::Kind::Validation);
    EXPECT_EQ(scalar("SELECT status FROM charge_points"), "Unknown");
}

TEST_F(ChargePointRepositoryTest, ProviderHandsOutTheSameRepositories) {
    EXPECT_EQ(&repos_.charge_points(), &repos_.charge_points());
    EXPECT_EQ(&repos_.reservations(), &repos_.reservations());
}

TEST_F(ChargePointRepositoryTest, UnknownIdsAreNotFoundAndWriteNothing) {
    const auto not_found = DomainError::not_found("ChargePoint", "id", "CP-X");
    EXPECT_EQ(await(repo().update(station("CP-X"))).error(), not_found);
    EXPECT_EQ(await(repo().update_status("CP-X", ChargePointStatus::Online)).error(), not_found);
    EXPECT_EQ(await(repo().set_password_hash("CP-X", "h")).error(), not_found);
    EXPECT_EQ(await(repo().remove("CP-X")).error(), not_found);
    EXPECT_EQ(not_found.display(), "Not found: ChargePoint with id=CP-X");
    EXPECT_EQ(count("SELECT count(*) FROM charge_points"), 0);
}

TEST_F(ChargePointRepositoryTest, LookupsAreExactAndEmptyResultsAreNoError) {
    auto all = await(repo().find_all());
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty());
    ASSERT_TRUE(await(repo().save(station("cp-1"))));
    auto found = await(repo().find_by_id("CP-1"));
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
}

TEST_F(ChargePointRepositoryTest, FindAllListsInInsertionOrderWithConnectors) {
    for (const char* id : {"B", "A", "C"}) {
        ChargePoint cp = station(id);
        cp.add_connector(1);
        ASSERT_TRUE(await(repo().save(cp)));
    }
    auto all = await(repo().find_all());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].id, "B");
    EXPECT_EQ((*all)[1].id, "A");
    EXPECT_EQ((*all)[2].id, "C");
    EXPECT_EQ((*all)[2].connectors.size(), 1u);
}

TEST_F(ChargePointRepositoryTest, StatusUpdateRewritesAndLogsEvenWhenUnchanged) {
    ASSERT_TRUE(await(repo().save(station("CP-1"))));
    exec("UPDATE charge_points SET updated_at = '2000-01-01T00:00:00+00:00'");
    log::Capture capture;
    ASSERT_TRUE(await(repo().update_status("CP-1", ChargePointStatus::Unknown)));
    EXPECT_NE(scalar("SELECT updated_at FROM charge_points"), "2000-01-01T00:00:00+00:00");
    EXPECT_TRUE(capture.contains(log::Level::debug, "Updating charge point status: CP-1 -> Unknown"));
    EXPECT_TRUE(capture.contains(log::Level::info, "Charge point CP-1 status updated to Unknown"));
}

TEST_F(ChargePointRepositoryTest, PasswordHashIsStoredAndCleared) {
    ASSERT_TRUE(await(repo().save(station("CP-1"))));
    ASSERT_TRUE(await(repo().set_password_hash("CP-1", "$2b$12$abc")));
    EXPECT_EQ((**await(repo().find_by_id("CP-1"))).password_hash, "$2b$12$abc");
    log::Capture capture;
    ASSERT_TRUE(await(repo().set_password_hash("CP-1", std::nullopt)));
    EXPECT_EQ(scalar("SELECT password_hash FROM charge_points"), "NULL");
    EXPECT_TRUE(capture.contains(log::Level::info, "Charge point CP-1 password hash updated"));
}

TEST_F(ChargePointRepositoryTest, DeleteCascadesToEverythingOfTheStation) {
    ChargePoint cp = station("CP-1");
    cp.add_connector(1);
    ASSERT_TRUE(await(repo().save(cp)));
    ASSERT_TRUE(run<tx::Create>(domain::Transaction::create(0, "CP-1", 1, "TAG", 0)));
    ASSERT_TRUE(await(repos_.reservations().save(domain::Reservation::create(1, "CP-1", 1, "TAG", {}, at()))));
    const domain::ChargingProfile profile{.charge_point_id = "CP-1", .schedule_json = "{}"};
    ASSERT_TRUE(run<domain::storage::charging_profiles::Save>(profile));
    exec("UPDATE transactions SET status = 'Completed'");
    auto removed = await(repo().remove("CP-1"));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->active_session, std::nullopt);
    for (const char* table : {"charge_points", "connectors", "transactions", "reservations", "charging_profiles"})
        EXPECT_EQ(count(fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
}

// An Active session keeps its station and its connector, whatever status the station reported:
// checked in the writing job itself, so nothing of them changes.
TEST_F(ChargePointRepositoryTest, AnActiveSessionKeepsItsStationAndConnector) {
    ChargePoint cp = station("CP-1");
    cp.add_connector(1);
    cp.add_connector(2);
    ASSERT_TRUE(await(repo().save(cp)));
    const auto session = ok(run<tx::Create>(domain::Transaction::create(0, "CP-1", 1, "TAG", 0)));
    const auto rows = "SELECT (SELECT count(*) FROM charge_points) || (SELECT count(*) FROM connectors) || "
                      "(SELECT count(*) FROM transactions)";
    EXPECT_EQ(scalar(rows), "121");
    EXPECT_EQ(scalar("SELECT status FROM connectors WHERE connector_id = 1"), "Available");

    EXPECT_EQ(ok(repo().remove_connector("CP-1", 1)), domain::ConnectorRemoveOutcome::charging);
    auto kept = await(repo().remove("CP-1"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->active_session, session.id);
    EXPECT_EQ(scalar(rows), "121");

    EXPECT_EQ(ok(repo().remove_connector("CP-1", 2)), domain::ConnectorRemoveOutcome::removed);
    exec("UPDATE transactions SET status = 'Completed'");
    EXPECT_EQ(ok(repo().remove_connector("CP-1", 1)), domain::ConnectorRemoveOutcome::removed);
    auto removed = await(repo().remove("CP-1"));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->active_session, std::nullopt);
    EXPECT_EQ(scalar(rows), "000");
}

TEST_F(ChargePointRepositoryTest, DatabaseFailuresCarryTheLayersText) {
    db_.close();
    auto found = await(repo().find_by_id("CP-1"));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), DomainError::Kind::Storage);
    EXPECT_EQ(found.error().message(), "Database error: Failed to acquire connection from pool: Connection closed");
    EXPECT_EQ(found.error().display(),
              "Validation: Database error: Failed to acquire connection from pool: Connection closed");
}

TEST_F(ChargePointRepositoryTest, UnreadableValueFailsTheWholeRead) {
    insert_charge_point("CP-1");
    exec("UPDATE charge_points SET last_heartbeat = 'yesterday'");
    auto found = await(repo().find_by_id("CP-1"));
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().is_storage_error()) << found.error().display();
    EXPECT_NE(found.error().message().find("last_heartbeat"), std::string::npos);
}

}  // namespace
}  // namespace velkora::infra::db::testing
