/*
 * Checks the storage of stations and their connectors: saving, reading, boot records, status and
 * password updates, paging and removal. Most tests write through one job and verify through
 * another or through raw SQL, so a mistake shared by writer and reader still shows. Two
 * distinctions run through them: a missing station is an empty result for a lookup but an error
 * for an update, and a refused removal is a normal outcome rather than an error. Log lines are
 * part of what some jobs must produce, and a Capture has to exist before the job runs.
 */
#include "repo_fixture.hpp"

#include "domain/storage/charge_points.hpp"
#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"

#include "domain/storage/charging_profiles.hpp"
#include "domain/storage/reservations.hpp"

#include "shared/logging/log.hpp"

namespace velkora::infra::db::testing {
namespace {

namespace cps = domain::storage::charge_points;
namespace bill = domain::storage::billing;
namespace tx = domain::storage::transactions;

using domain::ChargePoint;
using domain::ChargePointStatus;
using domain::Connector;
using domain::ConnectorStatus;
using domain::OcppVersion;

class ChargePointRepositoryTest : public RepoTest {
protected:

    // Fixes the registration time, with a fraction of a second, so that stations can be compared
    // whole and the stored text is known.
    ChargePoint station(const std::string& id) {
        ChargePoint cp = ChargePoint::create(id);
        cp.registered_at = at(250ms);
        return cp;
    }
};

// A full round trip. The times carry microseconds and even one nanosecond, and the final
// comparison fails if storage cuts them off.
TEST_F(ChargePointRepositoryTest, SavedStationReadsBackWithConnectorsInNumberOrder) {
    ChargePoint cp = station("CP-1");
    cp.serial_number = "SN-9";
    cp.ocpp_version = OcppVersion::V201;
    cp.status = ChargePointStatus::Online;
    cp.last_heartbeat = at(123456us);
    cp.password_hash = "$2b$12$hash";
    // Updating an unknown connector adds it, so connectors[0] is number 2 here and receives the
    // error code, price and shift time set below.
    cp.update_connector_status(2, ConnectorStatus::Charging);
    cp.update_connector_status(1, ConnectorStatus::Faulted);
    cp.connectors[0].error_code = "GroundFailure";
    cp.connectors[0].pricing.price_per_kwh = 2500;
    cp.connectors[0].last_shift_reset = at(1ns);
    ASSERT_TRUE(run<cps::Save>(cp));

    // Connector 2 was inserted first; the read lists by number.
    EXPECT_EQ(scalar("SELECT connector_id FROM connectors ORDER BY id LIMIT 1"), "2");
    auto found = run<cps::FindById>("CP-1");
    ASSERT_TRUE(found && *found);
    ChargePoint expected = cp;
    // Vendor and model were never set; they come back as empty text and not as missing.
    expected.vendor = "";
    expected.model = "";
    // The read puts number 1 first, while cp still has them in the order they were added.
    std::swap(expected.connectors[0], expected.connectors[1]);
    EXPECT_EQ(**found, expected);
}

TEST_F(ChargePointRepositoryTest, StoredFormsOfTimesVersionAndMissingTexts) {
    ChargePoint cp = station("CP-1");
    cp.last_heartbeat = at();
    cp.ocpp_version = OcppVersion::V16;
    ASSERT_TRUE(run<cps::Save>(cp));
    // The fraction is written only when there is one: .250 here, none for the heartbeat on the
    // whole second.
    EXPECT_EQ(scalar("SELECT registered_at FROM charge_points"), "2025-03-01T10:15:30.250+00:00");
    EXPECT_EQ(scalar("SELECT last_heartbeat FROM charge_points"), "2025-03-01T10:15:30+00:00");
    EXPECT_EQ(scalar("SELECT ocpp_version FROM charge_points"), "V16");
    EXPECT_EQ(scalar("SELECT status FROM charge_points"), "Unknown");
    // Missing texts are stored in two ways: vendor and model as empty text, the serial number as
    // NULL.
    EXPECT_EQ(scalar("SELECT vendor || '|' || model FROM charge_points"), "|");
    EXPECT_EQ(scalar("SELECT serial_number FROM charge_points"), "NULL");
    // The value depends on when the test runs, so only its type is checked.
    EXPECT_EQ(scalar("SELECT typeof(updated_at) FROM charge_points"), "text");
}

// Status texts ignore letter case but not extra characters: "OFFLINE" reads as Offline, "Online "
// with a trailing space as Unknown. Version texts must match exactly, so "v201" gives no version.
// Neither kind makes the read fail.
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
        auto found = run<cps::FindById>("CP");
        ASSERT_TRUE(found && *found) << c.status;
        EXPECT_EQ((*found)->status, c.want_status) << c.status;
        EXPECT_EQ((*found)->ocpp_version, c.want_version) << c.version;
    }
}

// Stricter than the station's status: letter case counts too. "charging" reads as Unavailable, the
// value that stands for any text not recognised.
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
        auto found = run<cps::FindById>("CP");
        ASSERT_TRUE(found && *found && (*found)->connectors.size() == 1) << c.stored;
        EXPECT_EQ((*found)->connectors[0].status, c.want) << '"' << c.stored << '"';
    }
}

TEST_F(ChargePointRepositoryTest, SaveOfAnExistingIdIsAConflictAndChangesNothing) {
    ASSERT_TRUE(run<cps::Save>(station("CP-1")));
    // The vendor is stored as empty text, so appending it below leaves the time alone. Had the
    // second save written "Other", the joined text would be longer than this one.
    const std::string before = scalar("SELECT updated_at FROM charge_points");
    ChargePoint again = station("CP-1");
    again.vendor = "Other";
    again.add_connector(1);
    auto saved = run<cps::Save>(again);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), DomainError::conflict("Charge point 'CP-1' already exists"));
    EXPECT_EQ(saved.error().display(), "Already exists: Charge point 'CP-1' already exists");
    EXPECT_EQ(scalar("SELECT updated_at || vendor FROM charge_points"), before);
    // The connector of the refused save was not added to the existing station either.
    EXPECT_EQ(count("SELECT count(*) FROM connectors"), 0);
}

TEST_F(ChargePointRepositoryTest, SaveIsAllOrNothing) {
    ChargePoint cp = station("CP-1");
    cp.add_connector(1);
    // Pushed directly into the list to give the station two connectors with number 1. The failure
    // is a storage error, unlike the conflict reported for a station id already in use.
    cp.connectors.push_back(Connector::create(1));  // breaks the unique index
    auto saved = run<cps::Save>(cp);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is_storage_error());
    EXPECT_NE(saved.error().message().find("UNIQUE constraint failed"), std::string::npos) << saved.error().message();
    // The station row itself was valid; it is gone because it shares one transaction with its
    // connectors.
    EXPECT_EQ(count("SELECT count(*) FROM charge_points"), 0);
}

// A boot record is built from a copy of the station that may be out of date. Saving it must bring
// in what the station reported without undoing prices, password, connector states or totals
// written by others since the copy was read.
TEST_F(ChargePointRepositoryTest, BootWritesTheReportedFactsAndNothingElse) {
    ChargePoint cp = station("CP-1");
    cp.vendor = "Old";
    cp.iccid = "ICC-1";
    cp.add_connector(1);
    cp.add_connector(2);
    cp.add_connector(3);
    ASSERT_TRUE(run<cps::Save>(cp));
    // Read before the changes below, so it knows nothing of the new price, the password hash, the
    // fault or the billed session.
    ChargePoint stale = **run<cps::FindById>("CP-1");

    ASSERT_TRUE(run<cps::UpdateConnectorPricing>("CP-1", 1u, domain::ConnectorPricing{2500, "USD"}));
    ASSERT_TRUE(run<cps::SetPasswordHash>("CP-1", "$2b$12$meanwhile"));
    exec("UPDATE connectors SET status = 'Faulted', error_info = 'hot' WHERE connector_id = 2");
    // A session of 12.5 kWh billed on connector 1 (at 2500 per kWh).
    const auto session = ok(run<tx::Create>(domain::Transaction::create(0, "CP-1", 1, "TAG", 0)));
    // 12500 Wh is 12.5 kWh, and 12.5 * 2500 = 31250, the shift amount expected at the end.
    ASSERT_TRUE(
        ok(run<bill::StopAndBill>(domain::StopRequest{.transaction_id = session.id, .meter_stop = 12500})).billed);

    // A boot built on a record read before all that, with other connectors in it.
    stale.vendor = "ABB";
    stale.model = std::nullopt;
    stale.iccid = std::nullopt;
    stale.firmware_version = "2.0";
    stale.ocpp_version = OcppVersion::V201;
    stale.status = ChargePointStatus::Online;
    stale.last_heartbeat = at(5s);
    // Registration is not a boot fact: this later time has to be ignored.
    stale.registered_at = at(1h);
    // The copy now lacks connector 3 and claims that connector 1 is charging; neither may reach
    // the database.
    stale.connectors.pop_back();
    stale.connectors[0].status = ConnectorStatus::Charging;
    log::Capture capture;
    ASSERT_TRUE(run<cps::RecordBoot>(stale));
    EXPECT_TRUE(capture.contains(log::Level::debug, "Updating charge point: CP-1"));

    const ChargePoint now = **run<cps::FindById>("CP-1");
    EXPECT_EQ(now.vendor, "ABB");
    // Reported facts are replaced even when absent: the model becomes empty text and the old iccid
    // is cleared, not kept.
    EXPECT_EQ(now.model, "");
    EXPECT_EQ(now.iccid, std::nullopt);
    EXPECT_EQ(now.firmware_version, "2.0");
    EXPECT_EQ(now.ocpp_version, OcppVersion::V201);
    EXPECT_EQ(now.status, ChargePointStatus::Online);
    EXPECT_EQ(now.last_heartbeat, at(5s));
    // Still the time of the first save, and the hash set after the stale copy was read also
    // survives.
    EXPECT_EQ(now.registered_at, at(250ms));
    EXPECT_EQ(now.password_hash, "$2b$12$meanwhile");
    // All three connectors remain, though the boot record listed two.
    ASSERT_EQ(now.connectors.size(), 3u);
    const Connector& c1 = now.connectors[0];
    // Available as it was saved, not Charging as in the boot record.
    EXPECT_EQ(c1.status, ConnectorStatus::Available);
    EXPECT_EQ(c1.pricing, (domain::ConnectorPricing{2500, "USD"}));
    EXPECT_EQ(c1.total_energy_wh, 12500);
    EXPECT_EQ(c1.shift_amount, 31250);
    EXPECT_EQ(c1.total_transaction_count, 1);
    EXPECT_EQ(now.connectors[1].status, ConnectorStatus::Faulted);
    EXPECT_EQ(now.connectors[1].error_info, "hot");
    EXPECT_EQ(now.connectors[2].connector_id, 3);
}

// None of the four jobs creates the station it misses; in particular RecordBoot only updates, so a
// new station has to be saved first.
TEST_F(ChargePointRepositoryTest, UnknownIdsAreNotFoundAndWriteNothing) {
    const auto not_found = DomainError::not_found("ChargePoint", "id", "CP-X");
    EXPECT_EQ(run<cps::RecordBoot>(station("CP-X")).error(), not_found);
    EXPECT_EQ(run<cps::UpdateStatus>("CP-X", ChargePointStatus::Online).error(), not_found);
    EXPECT_EQ(run<cps::SetPasswordHash>("CP-X", "h").error(), not_found);
    EXPECT_EQ(run<cps::Remove>("CP-X").error(), not_found);
    EXPECT_EQ(not_found.display(), "Not found: ChargePoint with id=CP-X");
    EXPECT_EQ(count("SELECT count(*) FROM charge_points"), 0);
}

// Ids are case-sensitive: "cp-1" is stored, "CP-1" finds nothing. The lookup still succeeds and
// holds an empty value.
TEST_F(ChargePointRepositoryTest, LookupsAreExactAndEmptyResultsAreNoError) {
    auto all = run<cps::FindAll>();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty());
    ASSERT_TRUE(run<cps::Save>(station("cp-1")));
    auto found = run<cps::FindById>("CP-1");
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
}

// The ids are saved out of alphabetical order, so sorting by id would be noticed.
TEST_F(ChargePointRepositoryTest, FindAllListsInInsertionOrderWithConnectors) {
    for (const char* id : {"B", "A", "C"}) {
        ChargePoint cp = station(id);
        cp.add_connector(1);
        ASSERT_TRUE(run<cps::Save>(cp));
    }
    auto all = run<cps::FindAll>();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].id, "B");
    EXPECT_EQ((*all)[1].id, "A");
    EXPECT_EQ((*all)[2].id, "C");
    EXPECT_EQ((*all)[2].connectors.size(), 1u);
}

// The page counts stations, not connector rows. Each station has two connectors, so a limit
// applied to joined rows would return half a page or cut a station's connectors.
TEST_F(ChargePointRepositoryTest, APageOfTheListIsItsSliceWithTheConnectors) {
    for (const char* id : {"B", "A", "C", "D"}) {
        ChargePoint cp = station(id);
        cp.add_connector(2);
        cp.add_connector(1);
        ASSERT_TRUE(run<cps::Save>(cp));
    }
    const auto all = run<cps::FindAll>().value();
    // With four stations, {1, 2} gives A and C, {3, 5} only D, and {4, 1} nothing. {0, 0} is empty
    // as well: a limit of zero does not mean unlimited.
    for (const auto& [offset, limit] : {std::pair<std::uint64_t, std::uint64_t>{0, 2}, {1, 2}, {3, 5}, {4, 1}, {0, 0}}) {
        const std::optional<domain::StationPage> window = domain::StationPage{.offset = offset, .limit = limit};
        const auto page = run<cps::FindAll>(window).value();
        // Both ends are clamped to the list's size, since an iterator past its end would be
        // undefined behaviour.
        const auto from = std::min<std::uint64_t>(offset, all.size());
        const std::vector<ChargePoint> slice(all.begin() + static_cast<std::ptrdiff_t>(from),
                                             all.begin() + static_cast<std::ptrdiff_t>(std::min(from + limit, all.size())));
        EXPECT_EQ(page, slice) << offset << "+" << limit;
    }
    EXPECT_EQ(all.at(1).id, "A");
    EXPECT_EQ(all.at(1).connectors.size(), 2u);
}

TEST_F(ChargePointRepositoryTest, StatusUpdateRewritesAndLogsEvenWhenUnchanged) {
    ASSERT_TRUE(run<cps::Save>(station("CP-1")));
    // Set far back, so a rewrite is visible even when save and update fall in the same instant.
    // The new status equals the stored one, and the row and both log lines are still written.
    exec("UPDATE charge_points SET updated_at = '2000-01-01T00:00:00+00:00'");
    log::Capture capture;
    ASSERT_TRUE(run<cps::UpdateStatus>("CP-1", ChargePointStatus::Unknown));
    EXPECT_NE(scalar("SELECT updated_at FROM charge_points"), "2000-01-01T00:00:00+00:00");
    EXPECT_TRUE(capture.contains(log::Level::debug, "Updating charge point status: CP-1 -> Unknown"));
    EXPECT_TRUE(capture.contains(log::Level::info, "Charge point CP-1 status updated to Unknown"));
}

TEST_F(ChargePointRepositoryTest, PasswordHashIsStoredAndCleared) {
    ASSERT_TRUE(run<cps::Save>(station("CP-1")));
    ASSERT_TRUE(run<cps::SetPasswordHash>("CP-1", "$2b$12$abc"));
    EXPECT_EQ((**run<cps::FindById>("CP-1")).password_hash, "$2b$12$abc");
    log::Capture capture;
    // No hash clears the column to NULL and is logged like any other change.
    ASSERT_TRUE(run<cps::SetPasswordHash>("CP-1", std::nullopt));
    EXPECT_EQ(scalar("SELECT password_hash FROM charge_points"), "NULL");
    EXPECT_TRUE(capture.contains(log::Level::info, "Charge point CP-1 password hash updated"));
}

// Each of the five tables holds at least one row of the station before the removal, so a table
// left out of the cascade would keep a count above zero.
TEST_F(ChargePointRepositoryTest, DeleteCascadesToEverythingOfTheStation) {
    ChargePoint cp = station("CP-1");
    cp.add_connector(1);
    ASSERT_TRUE(run<cps::Save>(cp));
    ASSERT_TRUE(run<tx::Create>(domain::Transaction::create(0, "CP-1", 1, "TAG", 0)));
    ASSERT_TRUE(run<domain::storage::reservations::Save>(domain::Reservation::create(1, "CP-1", 1, "TAG", {}, at())));
    const domain::ChargingProfile profile{.charge_point_id = "CP-1", .schedule_json = "{}"};
    ASSERT_TRUE(run<domain::storage::charging_profiles::Save>(profile));
    // The session was created Active and would hold the station; completing it lets the removal go
    // ahead.
    exec("UPDATE transactions SET status = 'Completed'");
    auto removed = run<cps::Remove>("CP-1");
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
    ASSERT_TRUE(run<cps::Save>(cp));
    const auto session = ok(run<tx::Create>(domain::Transaction::create(0, "CP-1", 1, "TAG", 0)));
    // Three counts joined as digits: "121" is one station, two connectors and one transaction.
    const auto rows = "SELECT (SELECT count(*) FROM charge_points) || (SELECT count(*) FROM connectors) || "
                      "(SELECT count(*) FROM transactions)";
    EXPECT_EQ(scalar(rows), "121");
    EXPECT_EQ(scalar("SELECT status FROM connectors WHERE connector_id = 1"), "Available");

    // Refused because of the session row, although the connector itself reads Available.
    EXPECT_EQ(run<cps::RemoveConnector>("CP-1", 1).value(), domain::ConnectorRemoveOutcome::charging);
    auto kept = run<cps::Remove>("CP-1");
    ASSERT_TRUE(kept);
    // The refusal comes as a successful result that names the blocking session; an empty
    // active_session means the station was removed.
    EXPECT_EQ(kept->active_session, session.id);
    EXPECT_EQ(scalar(rows), "121");

    // The session on connector 1 does not hold connector 2.
    EXPECT_EQ(run<cps::RemoveConnector>("CP-1", 2).value(), domain::ConnectorRemoveOutcome::removed);
    exec("UPDATE transactions SET status = 'Completed'");
    EXPECT_EQ(run<cps::RemoveConnector>("CP-1", 1).value(), domain::ConnectorRemoveOutcome::removed);
    auto removed = run<cps::Remove>("CP-1");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->active_session, std::nullopt);
    // The completed transaction went with the station.
    EXPECT_EQ(scalar(rows), "000");
}

TEST_F(ChargePointRepositoryTest, DatabaseFailuresCarryTheLayersText) {
    // With the connection closed, the job cannot acquire one; this comes back as an error value
    // with the lower layer's text inside, not as an exception.
    db_.close();
    auto found = run<cps::FindById>("CP-1");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind(), DomainError::Kind::Storage);
    EXPECT_EQ(found.error().message(), "Database error: Failed to acquire connection from pool: Connection closed");
    EXPECT_EQ(found.error().display(),
              "Validation: Database error: Failed to acquire connection from pool: Connection closed");
}

// Unlike an unknown status text, a time that cannot be parsed has no fallback. The read fails, and
// the message names the column so the bad row can be traced.
TEST_F(ChargePointRepositoryTest, UnreadableValueFailsTheWholeRead) {
    insert_charge_point("CP-1");
    exec("UPDATE charge_points SET last_heartbeat = 'yesterday'");
    auto found = run<cps::FindById>("CP-1");
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().is_storage_error()) << found.error().display();
    EXPECT_NE(found.error().message().find("last_heartbeat"), std::string::npos);
}

}  // namespace
}  // namespace velkora::infra::db::testing
