/*
 * Drives a station's session through the 2.0.1 handler, one message at a time, and checks the
 * answer, the stored rows, the published events and the log lines after it. A session is opened by
 * Started, gathers readings and tokens through Updated, and is closed and billed by Ended, so the
 * order of the messages is part of each case. Reading the events also takes them out, which is why
 * a bare events() call stands before the step under test. Rows hold energy in Wh and money in
 * hundredths; the billed and stopped events give kWh and whole currency units.
 */
#include "v201_fixture.hpp"

#include "domain/storage/transactions.hpp"
#include "shared/logging/log.hpp"
#include "shared/metrics/metrics.hpp"

#include <algorithm>

namespace velkora::app::testing {
namespace {

TEST_F(V201Test, BootAndStatusRegisterTheStationAndItsEvse) {
    auto boot = result("BootNotification", {{"chargingStation",
                                             {{"vendorName", "Velo"},
                                              {"model", "X2"},
                                              {"serialNumber", "SN-1"},
                                              {"modem", {{"iccid", "ICC"}, {"imsi", "IMSI"}}}}}});
    EXPECT_EQ(boot["status"], "Accepted");
    EXPECT_EQ(boot["interval"], 300);
    EXPECT_TRUE(shared::parse_rfc3339(boot["currentTime"].get<std::string>()));
    // The payload is exactly status, interval and currentTime; a further field fails here, and the
    // dump shows which one it was.
    EXPECT_EQ(boot.size(), 3u) << boot.dump();
    // The modem's iccid and imsi arrive in a nested object but are stored in columns of the
    // station's own row.
    EXPECT_EQ(scalar("SELECT status || ' ' || ocpp_version || ' ' || iccid || ' ' || imsi FROM charge_points"),
              "Online " + std::string(domain::to_string(domain::OcppVersion::V201)) + " ICC IMSI");

    // The two ids differ on purpose: the row and the event take evseId 2 as their connector
    // number, not connectorId 1.
    EXPECT_EQ(result("StatusNotification", {{"timestamp", "2025-03-01T10:00:00.250Z"},
                                            {"connectorStatus", "Occupied"},
                                            {"evseId", 2},
                                            {"connectorId", 1}}),
              Json::object());
    // The row holds the mapped status, Charging, while the event below keeps the station's own
    // word, Occupied.
    EXPECT_EQ(scalar("SELECT status FROM connectors WHERE connector_id = 2"), "Charging");

    auto all = events();
    ASSERT_EQ(all.size(), 2u);
    const auto& booted = std::get<BootNotificationEvent>(all[0]);
    EXPECT_EQ(booted.ocpp_version, "2.0.1");
    EXPECT_EQ(booted.serial_number, "SN-1");
    const auto& status = std::get<ConnectorStatusChangedEvent>(all[1]);
    EXPECT_EQ(status.connector_id, 2u);
    EXPECT_EQ(status.status, "Occupied");
    // The quarter second must survive, so the event's time is the one the station sent, with its
    // fraction.
    EXPECT_EQ(status.timestamp, *shared::parse_rfc3339("2025-03-01T10:00:00.250Z"));
}

// Worked through: from 1000 Wh to 5500 Wh is 4500 Wh, or 4.5 kWh, which at 2.5 per kWh costs
// 11.25, stored as 1125.
TEST_F(V201Test, StartedUpdatedEndedBillsTheSessionOnce) {
    boot_with_priced_connector();

    auto started = result("TransactionEvent",
                          transaction_event("Started", {{"idToken", {{"idToken", "TAG-1"}, {"type", "ISO14443"}}},
                                                        {"meterValue", energy(1000)}}));
    EXPECT_EQ(started, (Json{{"idTokenInfo", {{"status", "Accepted"}}}}));
    EXPECT_EQ(scalar("SELECT id_tag || ' ' || meter_start || ' ' || status FROM transactions"), "TAG-1 1000 Active");
    auto starts = events_of<TransactionStartedEvent>();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].connector_id, 1u);
    EXPECT_EQ(starts[0].meter_start, 1000);

    // The start was in Wh and this reading is in kWh: 3.0 kWh is stored as 3000, and the event's
    // consumption is 3000 - 1000 = 2000 Wh.
    Json updated = transaction_event("Updated", {{"meterValue", energy(3.0, "kWh")}});
    // The power goes into the same meterValue entry as the energy, so the handler has to tell
    // samples apart by measurand. 7.4 kW becomes 7400 W, in the row and in the event.
    updated["meterValue"][0]["sampledValue"].push_back(
        {{"value", 7.4}, {"measurand", "Power.Active.Import"}, {"unitOfMeasure", {{"unit", "kW"}}}});
    EXPECT_EQ(result("TransactionEvent", updated), Json::object());
    EXPECT_EQ(scalar("SELECT last_meter_value || ' ' || current_power_w FROM transactions"), "3000 7400.0");
    auto meters = events_of<MeterValuesEvent>();
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_EQ(meters[0].energy_consumed_wh, 2000.0);
    EXPECT_EQ(meters[0].power_w, 7400.0);
    EXPECT_EQ(meters[0].timestamp, *shared::parse_rfc3339("2025-03-01T10:30:00Z"));

    Json ended = transaction_event(
        "Ended", {{"meterValue", energy(5.5, "kWh")}, {"idToken", {{"idToken", "TAG-1"}, {"type", "ISO14443"}}}});
    ended["transactionInfo"]["stoppedReason"] = "EVDisconnected";
    // It carries the token: answered with its status, as every event that carries one.
    const Json accepted = {{"idTokenInfo", {{"status", "Accepted"}}}};
    // Declared outside the block because the capture lives only as long as the Ended it watches;
    // the repeated Ended further down gets a capture of its own.
    std::vector<std::string> billing_lines;
    {
        log::Capture capture;
        EXPECT_EQ(result("TransactionEvent", ended), accepted);
        // The bill is logged once: its own line, then the station's.
        for (const auto& record : capture.records())
            if (record.message.find("billing calculated") != std::string::npos) billing_lines.push_back(record.message);
    }
    // Comparing the whole list fixes both order and number: a session billed twice would add lines
    // and fail.
    EXPECT_EQ(billing_lines, (std::vector<std::string>{"Transaction billing calculated (connector pricing)",
                                                       "V201: Transaction billing calculated"}));

    EXPECT_EQ(scalar("SELECT status || ' ' || meter_stop || ' ' || stop_reason || ' ' || total_cost || ' ' || "
                     "energy_cost || ' ' || currency || ' ' || billing_status FROM transactions"),
              "Completed 5500 EVDisconnected 1125 1125 UZS Calculated");
    // The connector's totals grow by this one session: 4500 Wh, 1125 and a count of 1. They are
    // read again after the repeated Ended, where a second billing would show as 2250 and 2.
    EXPECT_EQ(scalar("SELECT total_energy_wh || ' ' || total_amount || ' ' || total_transaction_count FROM connectors "
                     "WHERE connector_id = 1"),
              "4500 1125 1");

    auto after = events();
    ASSERT_EQ(after.size(), 2u);
    // std::get throws when the variant holds another type, so these two calls also fix the order:
    // the bill is announced before the stop.
    const auto& billed = std::get<TransactionBilledEvent>(after[0]);
    // Exact comparison of doubles works here because 4.5, 11.25 and 2.5 have exact binary forms;
    // new numbers such as 0.1 may need a tolerance.
    EXPECT_EQ(billed.energy_kwh, 4.5);
    EXPECT_EQ(billed.total_cost, 11.25);
    EXPECT_EQ(billed.price_per_kwh, 2.5);
    const auto& stopped = std::get<TransactionStoppedEvent>(after[1]);
    EXPECT_EQ(stopped.meter_stop, 5500);
    EXPECT_EQ(stopped.energy_consumed_kwh, 4.5);
    EXPECT_EQ(stopped.total_cost, 11.25);
    EXPECT_EQ(stopped.id_tag, "TAG-1");
    EXPECT_EQ(stopped.reason, "EVDisconnected");

    // The station repeats its Ended: nothing changes, nothing is billed again.
    log::Capture capture;
    // The token is still answered although the session is closed; only the warning tells that no
    // active session was found.
    EXPECT_EQ(result("TransactionEvent", ended), accepted);
    EXPECT_TRUE(capture.contains(log::Level::warn, "V201: No active transaction found for Ended event"));
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(scalar("SELECT total_amount || ' ' || total_transaction_count FROM connectors WHERE connector_id = 1"),
              "1125 1");
}

TEST_F(V201Test, EndedWithoutEnergyReadingClosesAtTheLastStoredMeterValue) {
    boot_with_priced_connector();
    result("TransactionEvent", transaction_event("Started", {{"meterValue", energy(1000)}}));
    result("TransactionEvent", transaction_event("Updated", {{"meterValue", energy(9000)}}));
    events();

    // With no reading in the message, the stop falls back to the last stored one: 9000 - 1000 =
    // 8000 Wh, or 8 kWh, at 2.5 gives 20.00, stored as 2000.
    EXPECT_EQ(result("TransactionEvent", transaction_event("Ended")), Json::object());

    // In SQL, joining NULL with || makes the whole text NULL, so the missing stop reason needs
    // coalesce to keep the other two values readable.
    EXPECT_EQ(
        scalar("SELECT meter_stop || ' ' || total_cost || ' ' || coalesce(stop_reason, 'none') FROM transactions"),
        "9000 2000 none");
    auto stops = events_of<TransactionStoppedEvent>();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].meter_stop, 9000);
    EXPECT_EQ(stops[0].energy_consumed_kwh, 8.0);
    // Neither message carried a token, and the event says so with an absent tag, not with the
    // \"unknown\" that the row of a start without a token holds.
    EXPECT_EQ(stops[0].id_tag, std::nullopt);
    EXPECT_EQ(stops[0].reason, std::nullopt);
}

TEST_F(V201Test, EndedWithoutAnyReadingBillsNothing) {
    boot_with_priced_connector();
    result("TransactionEvent", transaction_event("Started", {{"meterValue", energy(1000)}}));
    // Started fills meter_start but no last reading, so the stop has only the start value to close
    // at: 1000 - 1000 = 0 Wh and no cost.
    EXPECT_EQ(result("TransactionEvent", transaction_event("Ended")), Json::object());
    EXPECT_EQ(scalar("SELECT meter_stop || ' ' || total_cost FROM transactions"), "1000 0");
}

TEST_F(V201Test, BillingFailureStillAnnouncesTheStopWithZeros) {
    result("BootNotification", {{"chargingStation", {{"vendorName", "Velo"}, {"model", "X2"}}}});
    result("TransactionEvent", transaction_event("Started", {{"evse", {{"id", 3}}}, {"meterValue", energy(100)}}));
    // A price past what a connector takes, stored by hand: billing cannot price the session.
    exec(
        "INSERT INTO connectors (charge_point_id, connector_id, status, updated_at, price_per_kwh) "
        "VALUES ('CP-201', 3, 'Available', '2025-03-01T10:00:00Z', 9223372036854775807)");
    events();
    log::Capture capture;
    EXPECT_EQ(result("TransactionEvent",
                     transaction_event("Ended", {{"evse", {{"id", 3}}}, {"meterValue", energy(2000000)}})),
        Json::object());
    EXPECT_TRUE(capture.contains(log::Level::error, "V201: Failed to calculate billing"));
    auto all = events();
    // A single event: the stop is announced with zero cost, but no bill is, since none was made.
    ASSERT_EQ(all.size(), 1u);
    const auto& stopped = std::get<TransactionStoppedEvent>(all[0]);
    EXPECT_EQ(stopped.total_cost, 0.0);
    EXPECT_EQ(stopped.currency, "UZS");
    // Closing the session does not depend on billing it: the row is Completed, and Pending marks
    // that the bill is still missing.
    EXPECT_EQ(scalar("SELECT status || ' ' || billing_status FROM transactions"), "Completed Pending");
}

TEST_F(V201Test, StartedWithBlockedTokenOpensNothing) {
    boot_with_priced_connector();
    // The tag is active, so it is the status alone that refuses it. The station is told Invalid,
    // not the stored word Blocked.
    exec(
        "INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES "
        "('BLOCKED', 'Blocked', 1, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    EXPECT_EQ(result("TransactionEvent",
                     transaction_event("Started", {{"idToken", {{"idToken", "BLOCKED"}, {"type", "Central"}}}})),
              (Json{{"idTokenInfo", {{"status", "Invalid"}}}}));
    EXPECT_EQ(scalar("SELECT count(*) FROM transactions"), "0");
    EXPECT_TRUE(events().empty());

    // No token: the tag is "unknown", the event's id tag empty.
    EXPECT_EQ(result("TransactionEvent", transaction_event("Started")),
              (Json{{"idTokenInfo", {{"status", "Accepted"}}}}));
    EXPECT_EQ(scalar("SELECT id_tag FROM transactions"), "unknown");
    auto starts = events_of<TransactionStartedEvent>();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].id_tag, "");
}

// A session started at plug-in is authorized later: an Updated that brings a token is answered
// with the token's status, judged as a start judges it; the readings are handled as always.
TEST_F(V201Test, UpdatedWithATokenIsAnsweredWithTheTokensStatus) {
    boot_with_priced_connector();
    exec(
        "INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES "
        "('BLOCKED', 'Blocked', 1, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00'), "
        "('OFF', 'Accepted', 0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00'), "
        "('KNOWN', 'Accepted', 1, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    // A Started without a token is still answered with idTokenInfo; an Updated without one gets an
    // empty object, as the last row of the table shows.
    ASSERT_EQ(result("TransactionEvent", transaction_event("Started", {{"triggerReason", "CablePluggedIn"}})),
              (Json{{"idTokenInfo", {{"status", "Accepted"}}}}));
    events();

    struct Row {
        const char* name;
        Json id_token;  // null: no idToken
        Json answer;
    };
    const Json accepted = {{"idTokenInfo", {{"status", "Accepted"}}}};
    const Json invalid = {{"idTokenInfo", {{"status", "Invalid"}}}};
    // The order of the rows matters: \"registered before\" relies on the row above it having
    // stored NEW-TAG. OFF has the status Accepted but is_active 0, so that flag alone is enough to
    // refuse a tag.
    const Row rows[] = {
        {"stored and valid", {{"idToken", "KNOWN"}, {"type", "ISO14443"}}, accepted},
        {"unknown: registered", {{"idToken", "NEW-TAG"}, {"type", "ISO14443"}}, accepted},
        {"registered before", {{"idToken", "NEW-TAG"}, {"type", "ISO14443"}}, accepted},
        {"blocked", {{"idToken", "BLOCKED"}, {"type", "Central"}}, invalid},
        {"inactive", {{"idToken", "OFF"}, {"type", "Central"}}, invalid},
        {"no authorization", {{"idToken", ""}, {"type", "NoAuthorization"}}, accepted},
        {"no token", nullptr, Json::object()},
    };
    int energy_wh = 1000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row sends a reading one higher, from 1001 on, so the check of the stored value
        // cannot pass on what an earlier row left. It holds for the refused tokens too: a bad
        // token does not cost the reading.
        Json updated = transaction_event("Updated", {{"meterValue", energy(++energy_wh)}});
        if (!row.id_token.is_null()) updated["idToken"] = row.id_token;
        EXPECT_EQ(result("TransactionEvent", updated), row.answer);
        EXPECT_EQ(scalar("SELECT last_meter_value FROM transactions"), std::to_string(energy_wh));
        EXPECT_EQ(events_of<MeterValuesEvent>().size(), 1u);
    }
    EXPECT_EQ(scalar("SELECT status || ' ' || is_active FROM id_tags WHERE id_tag = 'NEW-TAG'"), "Accepted 1");
    // The empty token of type NoAuthorization is accepted without being registered as a tag.
    EXPECT_EQ(scalar("SELECT count(*) FROM id_tags WHERE id_tag = ''"), "0");
    // The session keeps the tag it started with.
    EXPECT_EQ(scalar("SELECT id_tag || ' ' || status FROM transactions"), "unknown Active");

    // No session on the EVSE and none of that id: nothing is stored, the token is still judged.
    Json elsewhere = transaction_event(
        "Updated", {{"evse", {{"id", 2}}}, {"idToken", {{"idToken", "BLOCKED"}, {"type", "Central"}}}});
    // Both the EVSE and the transaction id must be changed: with the usual id, tx-1, the event
    // would name the open session in spite of its other EVSE.
    elsewhere["transactionInfo"]["transactionId"] = "tx-2";
    EXPECT_EQ(result("TransactionEvent", elsewhere), invalid);
    EXPECT_TRUE(events().empty());
}

// The readings of an Updated and the check of the token that came with them commit together.
// Where that commit fails, each is stored (or fails) on its own, as when they were two commits:
// the rows, the event and the log lines are those of the part that failed alone, and the event is
// refused with InternalError, so that the station sends it again.
TEST_F(V201Test, UpdatedWithATokenStoresReadingsAndTokenInOneCommitAndEachAloneWhenThatFails) {
    boot_with_priced_connector();
    exec(
        "INSERT INTO id_tags (id_tag, status, is_active, created_at, updated_at) VALUES "
        "('KNOWN', 'Accepted', 1, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')");
    ASSERT_EQ(result("TransactionEvent", transaction_event("Started", {{"triggerReason", "CablePluggedIn"}})),
              (Json{{"idTokenInfo", {{"status", "Accepted"}}}}));
    events();
    // The counter belongs to the whole process and keeps what earlier work added, so the test
    // compares differences, not absolute values.
    const auto jobs = [] { return shared::metrics::Registry::global().counter_value("db_writer_jobs_total", {}); };
    const auto count = [](const log::Capture& capture, std::string_view text) {
        const auto records = capture.records();
        return std::ranges::count_if(records, [&](const log::Record& r) { return r.message == text; });
    };
    const Json accepted = {{"idTokenInfo", {{"status", "Accepted"}}}};
    const Json refused = nullptr;
    struct Row {
        const char* name;
        const char* trigger;  // makes a part of the commit fail; none: nothing fails
        const char* token;
        Json answer;  // the CALLRESULT payload; null: refused with InternalError
        bool readings_stored;
        std::size_t readings_announced;
        std::size_t failed_meter_lines;  // "V201: Failed to update meter data"
        std::size_t failed_token_lines;  // "V201: Failed to check id token for Updated event"
        std::size_t registered_lines;    // "Auto-registering unknown id_tag"
        // Counts the attempts: 1 when the joint commit succeeds, 2 when it fails and the readings
        // then fail alone, 3 when the readings are stored alone and the token check then fails.
        double writer_jobs;
    };
    const Row rows[] = {
        {"known token", nullptr, "KNOWN", accepted, true, 1, 0, 0, 0, 1},
        {"unknown token, registered", nullptr, "NEW-1", accepted, true, 1, 0, 0, 1, 1},
        // The joint commit fails, then the readings alone are stored and the token check alone fails.
        {"token check fails", "CREATE TRIGGER refuse BEFORE INSERT ON id_tags BEGIN SELECT RAISE(ABORT, 'no'); END",
         "NEW-2", refused, true, 1, 0, 1, 0, 3},
        // The joint commit fails, then the readings alone fail: nothing is announced or checked.
        {"readings fail",
         "CREATE TRIGGER refuse BEFORE UPDATE OF last_meter_value ON transactions BEGIN SELECT RAISE(ABORT, 'no'); END",
         "NEW-3", refused, false, 0, 1, 0, 0, 2},
    };
    int energy_wh = 2000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.trigger) exec(row.trigger);
        // Read anew for each row, as the value moves: the third row stores 2003 although its event
        // is refused, and the fourth must leave that 2003 in place instead of its own 2004.
        const auto before = scalar("SELECT last_meter_value FROM transactions");
        Json updated = transaction_event("Updated", {{"meterValue", energy(++energy_wh)},
                                                     {"idToken", {{"idToken", row.token}, {"type", "ISO14443"}}}});
        // Taken after the trigger is created, so that setting up the row is not counted among the
        // jobs of the message.
        const double jobs_before = jobs();
        log::Capture capture;
        // Uses call, not result, because the whole frame is compared: a refusal starts with 4 and
        // has a code and a text, an answer starts with 3 and has a payload.
        const auto answer = call("TransactionEvent", updated);
        if (row.answer.is_null())
            EXPECT_EQ(answer, Json::array({4, "m-1", "InternalError", "Failed to store the message", Json::object()}));
        else
            EXPECT_EQ(answer, Json::array({3, "m-1", row.answer}));
        EXPECT_EQ(jobs() - jobs_before, row.writer_jobs);
        EXPECT_EQ(scalar("SELECT last_meter_value FROM transactions"),
                  row.readings_stored ? std::to_string(energy_wh) : before);
        // KNOWN was inserted at the top and NEW-1 is registered by its message; NEW-2 and NEW-3
        // must leave no row behind, even though the readings that came with NEW-2 stay.
        EXPECT_EQ(scalar(std::string("SELECT count(*) FROM id_tags WHERE id_tag = '") + row.token + "'"),
                  row.answer == accepted ? "1" : "0");
        // Stored readings are announced.
        const auto meters = events_of<MeterValuesEvent>();
        ASSERT_EQ(meters.size(), row.readings_announced);
        if (!meters.empty()) {
            EXPECT_EQ(meters[0].energy_wh, energy_wh);
        }
        EXPECT_EQ(count(capture, "V201: Failed to update meter data"), row.failed_meter_lines);
        EXPECT_EQ(count(capture, "V201: Failed to check id token for Updated event"), row.failed_token_lines);
        EXPECT_EQ(count(capture, "Auto-registering unknown id_tag"), row.registered_lines);
        // Both failing rows use the same trigger name, and a trigger left in place would also
        // break the rows that follow.
        if (row.trigger) exec("DROP TRIGGER refuse");
    }
}

TEST_F(V201Test, ReachedLimitSendsRequestStopWithoutWaitingForTheAnswer) {
    boot_with_priced_connector();
    // Armed before the session exists, for this station and connector; the Started that follows
    // takes it up, as the order id in its event shows.
    services_.charge_points->limits().arm_pending_limit(kStation, 1, {domain::LimitType::Energy, 5.0, "ORD-7"});
    result("TransactionEvent", transaction_event("Started", {{"meterValue", energy(1000)}}));
    EXPECT_EQ(events_of<TransactionStartedEvent>().at(0).external_order_id, "ORD-7");

    // The limit counts energy used, not the meter's value: 5999 - 1000 = 4999 Wh is just under 5
    // kWh, and 6000 - 1000 = 5000 Wh meets it exactly.
    EXPECT_EQ(result("TransactionEvent", transaction_event("Updated", {{"meterValue", energy(5999)}})), Json::object());
    log::Capture capture;
    // Answered while the station has not replied to the stop request.
    EXPECT_EQ(result("TransactionEvent", transaction_event("Updated", {{"meterValue", energy(6000)}})), Json::object());
    EXPECT_TRUE(capture.contains(log::Level::warn, "V201: Charging limit reached! Sending RequestStopTransaction."));

    auto stop = await(station_->next_call());
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->action, "RequestStopTransaction");
    // The request names the session by the station's own id, tx-1, not by the number of the row.
    EXPECT_EQ(stop->payload, (Json{{"transactionId", "tx-1"}}));
    EXPECT_EQ(station_->calls().size(), 1u);  // 5999 Wh did not ask
    // The station's answer comes back through the handler, as from the connection's reader.
    EXPECT_EQ(send_text(Json::array({3, stop->unique_id, {{"status", "Accepted"}}}).dump()), std::nullopt);
    auto meters = events_of<MeterValuesEvent>();
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[1].external_order_id, "ORD-7");
}

TEST_F(V201Test, ARepeatedStartedIsTheSessionItStartedUnchanged) {
    boot_with_priced_connector();
    const Json token = {{"idToken", "TAG-1"}, {"type", "ISO14443"}};
    const auto accepted = Json{{"idTokenInfo", {{"status", "Accepted"}}}};
    EXPECT_EQ(result("TransactionEvent", transaction_event("Started", {{"idToken", token}, {"meterValue", energy(1000)}})),
              accepted);
    // The station got no answer in time and sends the same Started again.
    EXPECT_EQ(result("TransactionEvent", transaction_event("Started", {{"idToken", token}, {"meterValue", energy(1200)}})),
              accepted);
    // The second Started came with 1200 Wh, yet meter_start stays 1000: taking the later value
    // would leave 200 Wh unbilled.
    EXPECT_EQ(scalar("SELECT count(*) || '|' || meter_start || '|' || station_transaction_id || '|' || status "
                     "FROM transactions"),
              "1|1000|tx-1|Active");
    EXPECT_EQ(events_of<TransactionStartedEvent>().size(), 1u);

    // The station's id is on the row, where a remote stop reads it even after a restart.
    auto found = await(repos_->run<domain::storage::transactions::FindById>(1));
    // There are two layers to check before reading the row: whether the query ran, and whether it
    // found a session.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->station_transaction_id, "tx-1");

    // The repeat must not harm the rest of the session: the Ended closes and bills the one row
    // there is.
    result("TransactionEvent", transaction_event("Ended", {{"meterValue", energy(5000)}}));
    EXPECT_EQ(scalar("SELECT count(*) || '|' || meter_stop || '|' || billing_status FROM transactions"),
              "1|5000|Calculated");
}

}  // namespace
}  // namespace velkora::app::testing
