// The storage of one OCPP message as one writer job: a start with its tag check, meter data read
// back in the job that wrote it, a stop with its bill, a connector status under the cap,
// and the start-up pass that bills stopped sessions left without a bill.
#include "repo_fixture.hpp"

#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"

#include "application/charging/services/billing.hpp"
#include "application/charging/services/charge_point.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace velkora::infra::db::testing {
namespace {

namespace bill = domain::storage::billing;
namespace tx = domain::storage::transactions;
using domain::StartRequest;
using domain::StartResult;
using domain::StopReading;
using domain::StopRequest;
using domain::TransactionStatus;

// The repositories are borrowed from the fixture, which outlives every service made here; the
// storage operations are bound to its database.
struct BorrowedRepositories final : domain::storage::Store {
    // The operation records run on the fixture's database too.
    BorrowedRepositories(domain::storage::Store& r, const DbConnection& db) : repos(r) { bind_database(*this, db, {}); }
    domain::storage::Store& repos;
};

// Googletest builds a fresh fixture for each test, so every test starts on its own migrated
// database holding two stations and no tags, connectors or sessions. The stations go in first
// because transactions refer to them by foreign key. A test that needs a price or a tag status
// adds that row itself.
class MessageUnitsTest : public RepoTest {
protected:
    void SetUp() override {
        insert_charge_point("CP-1");
        insert_charge_point("CP-2");
    }
    // Each call makes a new store, but all of them work on the fixture's one database, so rows a
    // service writes show up in run, scalar and count. The services are locals of a test body and
    // are gone before the fixture's destructor closes the database.
    std::shared_ptr<domain::storage::Store> provider() {
        return std::make_shared<BorrowedRepositories>(repos_, db_);
    }

    // The values are pasted into the SQL text, so they must not contain a quote. Status and
    // is_active are separate columns: a tag can be 'Accepted' and still be switched off, which is
    // the "OFF" case below.
    void insert_tag(const std::string& tag, const std::string& status, bool active = true) {
        exec(fmt::format("INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) "
                         "VALUES ('{}', '{}', {}, '2025-03-01T10:00:00+00:00', '2025-03-01T10:00:00+00:00')",
                         tag, status, active ? 1 : 0));
    }
    // The price is per 1000 Wh. At 1000 the cost equals the energy in Wh, and at 2000 it is twice
    // that, which keeps the expected bills easy to work out.
    void insert_connector(const std::string& cp, int connector, int price) {
        exec(fmt::format("INSERT INTO connectors (charge_point_id, connector_id, status, updated_at, price_per_kwh) "
                         "VALUES ('{}', {}, 'Available', '2025-03-01T10:00:00+00:00', {})",
                         cp, connector, price));
    }
    // A storage failure is reported through ok and yields a default StartOutcome, so the test runs
    // on and its later expectations may fail as a result of the first.
    domain::StartOutcome start(StartRequest request) { return ok(run<tx::Start>(std::move(request))); }
    // Without a station id, a start is matched to a running session by its tag and start reading.
    // Two calls with the same tag on one connector therefore give one session while the first is
    // still Active. check_id_tag keeps its default, under which an unknown tag gets registered.
    StartRequest request(std::string tag, std::optional<std::string> station_id = std::nullopt,
                         std::string cp = "CP-1") {
        return StartRequest{.charge_point_id = std::move(cp),
                            .connector_id = 1,
                            .id_tag = std::move(tag),
                            .meter_start = 1000,
                            .station_transaction_id = std::move(station_id)};
    }
};

// The cases share one database and all start on connector 1 of CP-1. They still count as separate
// sessions because each has a different tag, so an Active session on the connector does not stop
// another tag from starting there.
TEST_F(MessageUnitsTest, StartChecksTheTagAndStoresTheSessionTogether) {
    insert_tag("GOOD", "Accepted");
    insert_tag("BLOCKED", "Blocked");
    insert_tag("OFF", "Accepted", false);
    struct Case {
        const char* tag;
        bool check;
        StartResult result;
        // Registration is tried whenever the tag is not usable as it stands, not just when its row
        // is absent. For BLOCKED and OFF it is tried, leaves the existing row as it was, and the
        // start is refused.
        bool registration_tried;
        const char* stored_tag_status;  // the id_tags row afterwards
    };
    const Case cases[] = {
        {"GOOD", true, StartResult::started, false, "Accepted"},
        {"NEW", true, StartResult::started, true, "Accepted"},
        {"BLOCKED", true, StartResult::refused, true, "Blocked"},
        {"OFF", true, StartResult::refused, true, "Accepted"},
        {"unknown", false, StartResult::started, false, "<no row>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // Earlier cases leave their sessions behind, so each case is judged by how far the count
        // moves: one row for a start, none for a refusal.
        const auto before = count("SELECT count(*) FROM transactions");
        auto r = request(c.tag);
        r.check_id_tag = c.check;
        const auto out = start(std::move(r));
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.tag_registration_tried, c.registration_tried);
        EXPECT_EQ(count("SELECT count(*) FROM transactions"), before + (c.result == StartResult::refused ? 0 : 1));
        EXPECT_EQ(scalar(fmt::format("SELECT status FROM id_tags WHERE id_tag = '{}'", c.tag)), c.stored_tag_status);
        // The outer dereference opens the Result and the inner one the optional row. Comparing
        // whole transactions shows that the start's answer carries the same values a later read
        // gives.
        if (c.result == StartResult::started) {
            EXPECT_EQ(out.transaction, **run<tx::FindById>(out.transaction.id));
        }
    }
    // A valid tag's use is stamped in the same commit.
    EXPECT_NE(scalar("SELECT last_used_at FROM id_tags WHERE id_tag = 'GOOD'"), "NULL");
}

TEST_F(MessageUnitsTest, ARepeatedStartIsTheSessionTheStationNamesUnchanged) {
    const auto first = start(request("TAG", "ST-1"));
    ASSERT_EQ(first.result, StartResult::started);
    EXPECT_EQ(first.transaction.station_transaction_id, "ST-1");

    // Everything but the station and its session id differs from the first request. The tag,
    // connector and reading of a repeat must be ignored, because the first session is the answer.
    auto again = request("TAG2", "ST-1");
    again.meter_start = 1500;
    again.connector_id = 2;
    const auto repeated = start(std::move(again));
    EXPECT_EQ(repeated.result, StartResult::repeated);
    EXPECT_EQ(repeated.transaction, first.transaction);
    EXPECT_FALSE(repeated.tag_registration_tried);  // answered as the first was: no tag checked again
    EXPECT_EQ(count("SELECT count(*) FROM transactions"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM id_tags WHERE id_tag = 'TAG2'"), 0);

    // Also once it has ended (a station replaying its queue); the same id from another station is
    // another session.
    exec(fmt::format("UPDATE transactions SET status = 'Completed' WHERE id = {}", first.transaction.id));
    EXPECT_EQ(start(request("TAG", "ST-1")).result, StartResult::repeated);
    EXPECT_EQ(start(request("TAG", "ST-1", "CP-2")).result, StartResult::started);
    // Two rows: the first session, which answered both repeats, and the one that CP-2 opened under
    // the same id.
    EXPECT_EQ(count("SELECT count(*) FROM transactions"), 2);
}

TEST_F(MessageUnitsTest, ASessionWithoutAStartReadingTakesItsFirstAndNeverRunsBackwards) {
    // A start reading of 0 would otherwise be a valid meter value, so the pending flag is what
    // says that the real one is still to come.
    auto pending = request("TAG", "ST-9");
    pending.meter_start = 0;
    pending.start_reading_pending = true;
    const auto id = start(std::move(pending)).transaction.id;
    // Reads the raw columns in one string. The coalesce is needed because joining a NULL with ||
    // makes the whole text NULL, which would hide the other two columns while no reading is
    // stored.
    const auto row = [&] {
        return scalar(fmt::format(
            "SELECT meter_start || '|' || start_reading_pending || '|' || coalesce(last_meter_value, '-') "
            "FROM transactions WHERE id = {}",
            id));
    };
    EXPECT_EQ(row(), "0|1|-");
    // Power alone starts nothing.
    ok(run<tx::RecordActiveMeterData>("CP-1", 1u, domain::MeterReading{.current_power_w = 7000.0}, "ST-9"));
    EXPECT_EQ(row(), "0|1|-");
    // Both values lie above 2147483647, the largest signed 32-bit number, so a narrower type
    // anywhere on the way to the column or back would show here. One call settles the start,
    // clears the pending flag and stores the latest reading.
    const auto begun = ok(run<tx::RecordActiveMeterData>(
        "CP-1", 1u, domain::MeterReading{.last_meter_value = 3'000'004'000, .start_wh = 3'000'000'000}, "ST-9"));
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->meter_start, 3'000'000'000);
    EXPECT_FALSE(begun->start_reading_pending);
    EXPECT_EQ(row(), "3000000000|0|3000004000");
    // A later, lower reading is not stored; the start is taken once.
    const auto late = ok(run<tx::RecordActiveMeterData>(
        "CP-1", 1u, domain::MeterReading{.last_meter_value = 3'000'001'000, .start_wh = 5}, "ST-9"));
    // The session is still found and returned although nothing in the message was usable:
    // 3000001000 is below the stored 3000004000, and the start of 5 comes after the pending flag
    // was cleared.
    ASSERT_TRUE(late);
    EXPECT_EQ(late->last_meter_value, 3'000'004'000);
    EXPECT_EQ(row(), "3000000000|0|3000004000");
    EXPECT_EQ(*run<tx::FindById>(id), late);
}

TEST_F(MessageUnitsTest, MeterDataComesBackAsItWasStored) {
    const auto id = start(request("TAG")).transaction.id;
    // The half watt checks that power is kept as a fraction. The state of charge was not sent, so
    // it has to come back empty and not as zero.
    const auto first = ok(run<tx::RecordMeterData>(
        "CP-1", id, domain::MeterReading{.last_meter_value = 4000, .current_power_w = 7000.5}));
    EXPECT_EQ(first.last_meter_value, 4000);
    EXPECT_EQ(first.current_power_w, 7000.5);
    EXPECT_EQ(first.current_soc, std::nullopt);
    ASSERT_TRUE(first.last_meter_update);
    // An absent reading keeps what is stored.
    const auto second = ok(run<tx::RecordMeterData>("CP-1", id, domain::MeterReading{.current_soc = 55}));
    EXPECT_EQ(second.last_meter_value, 4000);
    // The second message carries just the state of charge. The 4000 from the first must survive
    // it, since writing absent fields would wipe earlier readings.
    EXPECT_EQ(second.current_soc, 55);
    EXPECT_EQ(second, **run<tx::FindById>(id));

    // Addressing a session by its id fails with not-found when there is none.
    // RecordActiveMeterData, which looks the session up, instead succeeds with an empty value.
    auto unknown = run<tx::RecordMeterData>("CP-1", 99, domain::MeterReading{.last_meter_value = 1});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), DomainError::not_found("Transaction", "id", "99"));
    // Another station's session is to this station an unknown one.
    auto foreign = run<tx::RecordMeterData>("CP-2", id, domain::MeterReading{.last_meter_value = 1});
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), DomainError::not_found("Transaction", "id", std::to_string(id)));
    // The refused message from CP-2 carried a reading of 1. The stored 4000 shows that the station
    // is checked before anything is written.
    EXPECT_EQ((*run<tx::FindById>(id))->last_meter_value, 4000);
}

TEST_F(MessageUnitsTest, ActiveMeterDataFindsTheConnectorsSessionAndKeepsTheFirstStationId) {
    // No session has been started yet. Readings outside a session are an ordinary case, so the
    // call succeeds with no value and ok does not report a failure.
    EXPECT_EQ(ok(run<tx::RecordActiveMeterData>("CP-1", 1u, domain::MeterReading{.last_meter_value = 1}, "ST-9")),
              std::nullopt);

    const auto id = start(request("TAG")).transaction.id;  // stored without a station id
    auto stored =
        ok(run<tx::RecordActiveMeterData>("CP-1", 1u, domain::MeterReading{.last_meter_value = 2500}, "ST-9"));
    // The session had no station id, so a message with an unmatched id falls back to the
    // connector's session, and that session takes the id over. From here on ST-9 names it.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, id);
    EXPECT_EQ(stored->last_meter_value, 2500);
    EXPECT_EQ(stored->station_transaction_id, "ST-9");
    // Another id names no session, and this one carries an id of its own now: it is not that one.
    EXPECT_EQ(ok(run<tx::RecordActiveMeterData>("CP-1", 1u, domain::MeterReading{.last_meter_value = 9}, "ST-OTHER")),
              std::nullopt);
    // An empty reading still finds the session by its id and returns it with the stored values, so
    // the 2500 written before is unchanged.
    stored = ok(run<tx::RecordActiveMeterData>("CP-1", 1u, domain::MeterReading{}, "ST-9"));
    EXPECT_EQ(stored->station_transaction_id, "ST-9");
    EXPECT_EQ(stored->last_meter_value, 2500);
    // Another connector or another station has no session.
    EXPECT_EQ(ok(run<tx::RecordActiveMeterData>("CP-1", 2u, domain::MeterReading{}, std::nullopt)), std::nullopt);
    EXPECT_EQ(ok(run<tx::RecordActiveMeterData>("CP-2", 1u, domain::MeterReading{}, std::nullopt)), std::nullopt);
}

TEST_F(MessageUnitsTest, ActiveMeterDataThroughTheStationIdStaysOnItsStationAndConnector) {
    // The same id ST-1 is used on both stations on purpose. A lookup by id alone could pick the
    // wrong one, so the station has to be part of the match.
    const auto on_one = start(request("TAG", "ST-1")).transaction.id;
    const auto elsewhere = start(request("TAG", "ST-1", "CP-2")).transaction.id;
    auto second_connector = request("TAG", "ST-2");
    second_connector.connector_id = 2;
    const auto on_two = start(std::move(second_connector)).transaction.id;

    struct Case {
        const char* cp;
        std::uint32_t connector;
        const char* station_id;
        std::int32_t want;  // 0: none
        const char* stored_station_id;
    };
    const Case cases[] = {
        {"CP-1", 1, "ST-1", on_one, "ST-1"},
        {"CP-2", 1, "ST-1", elsewhere, "ST-1"},
        {"CP-1", 2, "ST-1", on_one, "ST-1"},  // the id names its session, whichever connector is given
        {"CP-1", 2, "ST-9", 0, nullptr},      // names none: connector 2's session carries another id
        {"CP-1", 2, nullptr, on_two, "ST-2"},
    };
    // Each case sends a higher number than the last. It must rise because a lower reading is not
    // stored, and it must differ so that a value left by an earlier case cannot pass for this one:
    // on_one gets 2001 in the first case and 2003 in the third.
    std::int32_t reading = 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}/{}/{}", c.cp, c.connector, c.station_id ? c.station_id : "-"));
        const auto id = c.station_id ? std::optional<std::string>(c.station_id) : std::nullopt;
        const auto stored = ok(
            run<tx::RecordActiveMeterData>(c.cp, c.connector, domain::MeterReading{.last_meter_value = ++reading}, id));
        // The 2004 of this case is sent but must reach no session. The last case then writes 2005
        // to on_two, which had taken no reading until then.
        if (c.want == 0) {
            EXPECT_EQ(stored, std::nullopt);
            continue;
        }
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->id, c.want);
        EXPECT_EQ(stored->last_meter_value, reading);
        EXPECT_EQ(stored->station_transaction_id, c.stored_station_id);
    }
    // A named session that has ended takes no readings, and the connector's session without an
    // id does not take them in its place.
    exec(fmt::format("UPDATE transactions SET status = 'Completed' WHERE id = {}", on_one));
    // With on_one completed, this becomes the Active session on connector 1 and has no station id.
    // It is the one that a fallback would wrongly pick for a late message naming ST-1.
    const auto unnamed = start(request("TAG3")).transaction.id;
    // Taken before the late message, so that the comparison at the end covers every field of the
    // ended session and not just its reading.
    const auto ended_before = **run<tx::FindById>(on_one);
    EXPECT_EQ(ok(run<tx::RecordActiveMeterData>("CP-1", 1u, domain::MeterReading{.last_meter_value = 1}, "ST-1")),
              std::nullopt);
    EXPECT_EQ((*run<tx::FindById>(unnamed))->last_meter_value, std::nullopt);
    EXPECT_EQ(**run<tx::FindById>(on_one), ended_before);
}

// The Active rows of CP-1's connector 1 an earlier version may have left, after a long history of
// stopped sessions with the same tag and start reading, and Active sessions with them elsewhere.
TEST_F(MessageUnitsTest, ConnectorLookupsFindTheActiveSessionPastALongHistory) {
    struct Active {
        const char* tag;
        int meter_start;
    };
    struct Case {
        const char* name;
        std::vector<Active> active;
        int repeat_of;  // index into `active` a repeated TAG/1000 start answers with; -1: a new session
    };
    // The repeated start uses tag TAG and reading 1000, and both must match. In the third case
    // OLD/500 is passed over for index 1. Of two equal rows the later one answers, and a newer
    // session with another tag does not hide the match at index 0.
    const Case cases[] = {
        {"history only", {}, -1},
        {"one Active", {{"TAG", 1000}}, 0},
        {"a stale Active before it", {{"OLD", 500}, {"TAG", 1000}}, 1},
        {"the same Active twice", {{"TAG", 1000}, {"TAG", 1000}}, 1},
        {"another Active after it", {{"TAG", 1000}, {"NEW", 2000}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM transactions");
        // Makes 400 ended sessions. Even i gives connector 1 and odd i connector 2, so each has
        // 200. Every fiftieth row is Failed, eight in all, and as those i are even they all fall
        // on connector 1. Each has the tag and start reading of the later request, so only the
        // status sets them apart.
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
             "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, meter_stop, started_at, "
             "stopped_at, status, last_meter_value) SELECT 'CP-1', 1 + i % 2, 'TAG', 1000, 1200, "
             "'2025-03-01T10:00:00+00:00', '2025-03-01T10:05:00+00:00', "
             "CASE WHEN i % 50 = 0 THEN 'Failed' ELSE 'Completed' END, 1200 FROM n");
        // Returns the new row's id by reading the highest one, which holds because ids rise with
        // each insert and nothing else writes to the database in between.
        const auto add_active = [&](const char* cp, int connector, const char* tag, int meter_start) {
            exec(fmt::format("INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, "
                             "started_at, status) VALUES ('{}', {}, '{}', {}, '2025-03-01T10:06:00+00:00', 'Active')",
                             cp, connector, tag, meter_start));
            return static_cast<std::int32_t>(count("SELECT max(id) FROM transactions"));
        };
        add_active("CP-1", 2, "TAG", 1000);  // another connector
        add_active("CP-2", 1, "TAG", 1000);  // another station
        std::vector<std::int32_t> active_ids;
        for (const auto& a : c.active) active_ids.push_back(add_active("CP-1", 1, a.tag, a.meter_start));
        const auto is_active_here = [&](std::int32_t id) {
            return std::find(active_ids.begin(), active_ids.end(), id) != active_ids.end();
        };

        // With several Active rows the test does not fix which one is found, just that it belongs
        // to this station and connector and is not one of the ended or foreign rows.
        const auto found = ok(run<tx::FindActiveForConnector>("CP-1", 1u));
        EXPECT_EQ(found.has_value(), !active_ids.empty());
        if (found) {
            EXPECT_TRUE(is_active_here(found->id)) << found->id;
        }

        const auto metered = ok(
            run<tx::RecordActiveMeterData>("CP-1", 1u, domain::MeterReading{.last_meter_value = 7777}, std::nullopt));
        EXPECT_EQ(metered.has_value(), !active_ids.empty());
        if (metered && found) {
            // The lookup and the meter write must agree on the session. If they chose differently,
            // readings would land on a session other than the one reported as active.
            EXPECT_EQ(metered->id, found->id);
        }
        // Counts over the whole table, so a write that also touched a second Active row, the
        // history or the other station would give more than one.
        EXPECT_EQ(count("SELECT count(*) FROM transactions WHERE last_meter_value = 7777"), metered ? 1 : 0);

        const auto before = count("SELECT count(*) FROM transactions");
        // Runs after the meter write, so the match has to rest on the start reading and not on the
        // last reading, which may now be 7777.
        const auto repeat = start(request("TAG"));
        if (c.repeat_of < 0) {
            EXPECT_EQ(repeat.result, StartResult::started);
            EXPECT_EQ(count("SELECT count(*) FROM transactions"), before + 1);
        } else {
            EXPECT_EQ(repeat.result, StartResult::repeated);
            EXPECT_EQ(repeat.transaction.id, active_ids[c.repeat_of]);
            EXPECT_EQ(count("SELECT count(*) FROM transactions"), before);
        }
    }
}

TEST_F(MessageUnitsTest, AStopClosesAtTheChosenReadingAndBillsOnce) {
    // At this price the cost in the checks below is simply the stop reading minus the start
    // reading of 1000.
    insert_connector("CP-1", 1, 1000);
    struct Case {
        const char* name;
        StopReading reading;
        std::int32_t given;
        std::int32_t want_meter_stop;
    };
    // The closing readings give 9000 - 1000 = 8000, 4000 - 1000 = 3000 and 1000 - 1000 = 0 Wh. The
    // last case shows that a session without energy is still billed and counted, at a cost of
    // zero.
    const Case cases[] = {
        {"given", StopReading::given, 9000, 9000},
        {"last stored", StopReading::last_stored, 0, 4000},
        {"start", StopReading::start, 0, 1000},
    };
    std::int64_t billed_energy = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same tag and reading give a new session on every pass because the session before it
        // has been completed. If it were still Active, this start would be answered as a repeat.
        const auto id = start(request("TAG")).transaction.id;
        ok(run<tx::RecordMeterData>("CP-1", id, domain::MeterReading{.last_meter_value = 4000}));
        // The meter_stop of 0 in the last two cases is not used as the reading. The choice in
        // reading decides where the closing value comes from.
        const StopRequest stop{.transaction_id = id, .meter_stop = c.given, .stop_reason = "Remote", .reading = c.reading};
        const auto done = ok(run<bill::StopAndBill>(stop));
        EXPECT_TRUE(done.stopped_now);
        EXPECT_EQ(done.transaction.meter_stop, c.want_meter_stop);
        ASSERT_TRUE(done.billed);
        EXPECT_EQ(done.billed->bill.total_cost, c.want_meter_stop - 1000);
        billed_energy += c.want_meter_stop - 1000;

        // The station repeats its stop: nothing more is written or billed.
        const auto again = ok(run<bill::StopAndBill>(stop));
        // The repeat succeeds and returns the completed session, so a station can resend its stop.
        // The two flags tell the caller that this call did neither the stop nor the bill.
        EXPECT_FALSE(again.stopped_now);
        EXPECT_FALSE(again.billed);
        EXPECT_EQ(again.transaction.status, TransactionStatus::Completed);
    }
    // The connector's totals expose a double count: three sessions and 8000 + 3000 + 0 = 11000 Wh,
    // although each stop was sent twice.
    EXPECT_EQ(scalar("SELECT total_transaction_count || '|' || total_energy_wh FROM connectors"),
              fmt::format("3|{}", billed_energy));
}

TEST_F(MessageUnitsTest, AStopNamingAnotherStationIsNotFoundAndChangesNothing) {
    const auto id = start(request("TAG")).transaction.id;
    // The session belongs to CP-1. Naming a station in the request limits the stop to that
    // station's sessions, and the answer is the same not-found as for an unknown id.
    auto stopped = run<bill::StopAndBill>(
        StopRequest{.transaction_id = id, .reading = StopReading::last_stored, .charge_point_id = "CP-2"});
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is(DomainError::Kind::NotFound));
    EXPECT_EQ(scalar("SELECT status FROM transactions"), "Active");
}

TEST_F(MessageUnitsTest, OneFailingStartInAGroupUndoesOnlyItself) {
    // The writer is held inside a job so that the starts queued meanwhile run as one group.
    std::promise<void> release;
    // Two signals are needed: inside says that the writer is busy, and release lets it go on.
    std::promise<void> inside;
    // run_sync blocks its caller until the job is done, so it needs a thread of its own. On the
    // test's thread it would wait for a release that the same thread has yet to give.
    auto held = std::async(std::launch::async, [&] {
        return db_.run_sync([&](SQLite::Database&) {
            inside.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait a start could reach the writer before the holding job and run alone.
    inside.get_future().wait();

    std::vector<std::future<shared::Result<domain::StartOutcome>>> starts;
    std::vector<StartRequest> requests;
    // The station of the second is not stored: its insert fails on the foreign key after its tag
    // was registered, and both are undone together.
    for (const std::string cp : {"CP-1", "CP-GONE", "CP-2"}) requests.push_back(request("TAG-" + cp, {}, cp));
    // All requests are in the vector before the first reference is taken, as growing it later
    // would move them. The callable itself is handed to co_spawn, which keeps a copy of it alive
    // while the coroutine uses its captures.
    for (auto& r : requests) {
        auto work = [this, &r]() -> shared::asio::awaitable<shared::Result<domain::StartOutcome>> {
            StartRequest mine = r;  // named: see the g++ 12 note in connection.hpp
            co_return co_await repos_.run<tx::Start>(std::move(mine));
        };
        starts.push_back(shared::asio::co_spawn(runtime_.executor(), work, shared::asio::use_future));
    }
    // Gives the three coroutines time to queue behind the held job. One that came later would run
    // in another group, with the same outcome for each start.
    std::this_thread::sleep_for(100ms);
    release.set_value();
    ASSERT_TRUE(held.get());

    EXPECT_TRUE(starts[0].get());
    auto failed = starts[1].get();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("FOREIGN KEY constraint failed"), std::string::npos)
        << failed.error().display();
    EXPECT_TRUE(starts[2].get());
    // The inner query sorts the rows first, because group_concat by itself promises no order and
    // the starts may be queued in any.
    EXPECT_EQ(scalar("SELECT group_concat(charge_point_id) FROM (SELECT charge_point_id FROM transactions ORDER BY charge_point_id)"),
              "CP-1,CP-2");
    EXPECT_EQ(scalar("SELECT group_concat(id_tag) FROM (SELECT id_tag FROM id_tags ORDER BY id_tag)"),
              "TAG-CP-1,TAG-CP-2");
}

TEST_F(MessageUnitsTest, AStatusForAConnectorBeyondTheCapIsAnsweredAndLoggedButNotStored) {
    app::ChargePointService service(provider(), app::ChargePointService::Settings{.max_connectors_per_station = 2});
    log::Capture capture;
    // The last status is for connector 1 again, when the cap of 2 is already reached. A connector
    // that is stored keeps taking updates, so connector 3 alone causes a warning.
    for (const int connector : {1, 2, 3, 1}) {
        ASSERT_TRUE(
            await(service.stations().update_connector_status("CP-1", connector, domain::ConnectorStatus::Charging)));
    }
    EXPECT_EQ(scalar("SELECT group_concat(connector_id || ':' || status) FROM "
                     "(SELECT connector_id, status FROM connectors ORDER BY connector_id)"),
              "1:Charging,2:Charging");
    const auto records = capture.records();
    const auto warned = std::count_if(records.begin(), records.end(), [](const auto& r) {
        return r.level == log::Level::warn && r.message == "Connector limit reached; status not stored";
    });
    EXPECT_EQ(warned, 1);
}

// Statuses past the cap, repeated: one warning per station and connection, not one per message.
TEST_F(MessageUnitsTest, TheConnectorCapWarningIsLoggedOncePerStationAndConnection) {
    // The service gets a callback that reads this map by reference, so changing an entry is all it
    // takes to put a station on a new connection.
    std::map<std::string, std::uint64_t> connection{{"CP-1", 1}, {"CP-2", 7}};
    app::ChargePointService service(
        provider(), app::ChargePointService::Settings{
                        .max_connectors_per_station = 1,
                        .connection_of = [&](std::string_view id) -> std::optional<std::uint64_t> {
                            return connection.at(std::string(id));
                        }});
    log::Capture capture;
    // Counts all warnings since the capture began, so the expected numbers below add up over the
    // calls.
    auto warnings = [&] {
        const auto records = capture.records();
        return std::count_if(records.begin(), records.end(), [](const auto& r) {
            return r.level == log::Level::warn && r.message == "Connector limit reached; status not stored";
        });
    };
    auto statuses = [&](const std::string& station) {
        // With a cap of 1, connector 1 is stored and the other four statuses are over the cap.
        // They must share one warning.
        for (const int connector : {1, 2, 3, 2, 3})
            ASSERT_TRUE(await(service.stations().update_connector_status(station, connector, domain::ConnectorStatus::Charging)));
    };
    statuses("CP-1");
    EXPECT_EQ(warnings(), 1);
    statuses("CP-1");
    EXPECT_EQ(warnings(), 1);
    connection["CP-1"] = 2;  // the station came back on a new connection
    statuses("CP-1");
    EXPECT_EQ(warnings(), 2);
    statuses("CP-2");
    EXPECT_EQ(warnings(), 3);
}

TEST_F(MessageUnitsTest, StoppedSessionsLeftUnbilledAreBilledOnceAtStart) {
    insert_connector("CP-1", 1, 2000);
    // A session stopped by direct SQL has its closing values but no bill, the state the start-up
    // pass looks for. Stopping it through StopAndBill would bill it at once.
    const auto unbilled = start(request("TAG")).transaction.id;
    exec(fmt::format("UPDATE transactions SET status = 'Completed', meter_stop = 3000, stopped_at = "
                     "'2025-03-01T11:00:00+00:00', energy_consumed = 2000 WHERE id = {}",
                     unbilled));
    start(request("TAG"));  // still running: not billed

    app::BillingService billing(provider());
    log::Capture capture;
    // The result is the number of sessions billed. Energy is 3000 - 1000 = 2000 Wh, and at 2000
    // per 1000 Wh the cost is 4000.
    EXPECT_EQ(ok(billing.bill_unbilled_stopped()), 1u);
    EXPECT_EQ(ok(billing.bill_unbilled_stopped()), 0u);  // a second start finds nothing to do
    // Its one billing line: no station stop logs it.
    const auto records = capture.records();
    // The search text leaves out the first letter so that it matches the word with a capital or a
    // small b.
    EXPECT_EQ(std::ranges::count_if(records, [](const log::Record& r) {
                  return r.message.find("illing calculated") != std::string::npos;
              }),
              1);
    EXPECT_TRUE(capture.contains(log::Level::info, "Transaction billing calculated (connector pricing)"));
    EXPECT_EQ(scalar(fmt::format("SELECT total_cost || '|' || billing_status FROM transactions WHERE id = {}", unbilled)),
              "4000|Calculated");
    EXPECT_EQ(scalar("SELECT total_transaction_count || '|' || total_amount FROM connectors"), "1|4000");
    // The running session must still have no cost, so exactly one row has one.
    EXPECT_EQ(count("SELECT count(*) FROM transactions WHERE total_cost IS NOT NULL"), 1);
}

}  // namespace
}  // namespace velkora::infra::db::testing
