// The 2.0.1 Ended event on the one stop road: the final reading completes a session that an
// accepted remote stop closed early, and a session on an EVSE never announced is billed.
#include "v201_fixture.hpp"

#include "application/charging/session_stop.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::testing {
namespace {

const Json kToken = {{"idToken", "TAG-1"}, {"type", "ISO14443"}};

TEST_F(V201Test, EndedFinalReadingRaisesTheSessionARemoteStopClosedEarlyOnce) {
    boot_with_priced_connector();
    result("TransactionEvent", transaction_event("Started", {{"idToken", kToken}, {"meterValue", energy(1000)}}));
    result("TransactionEvent", transaction_event("Updated", {{"meterValue", energy(48100)}}));
    events();

    // The station accepted a remote stop: the session is closed at the last reading held.
    SessionStop stops(*services_.billing, *services_.events);
    await(complete_remote_stop(stops, *repos_, kStation, 1));
    EXPECT_EQ(scalar("SELECT status || ' ' || meter_stop || ' ' || total_cost FROM transactions"),
              "Completed 48100 11775");
    ASSERT_EQ(events().size(), 2u);  // TransactionBilled, TransactionStopped

    log::Capture capture;
    Json ended = transaction_event("Ended", {{"meterValue", energy(48.4, "kWh")}, {"idToken", kToken}});
    ended["transactionInfo"]["stoppedReason"] = "Remote";
    // It carries the token: answered with its status, as every event that carries one.
    const Json accepted = {{"idTokenInfo", {{"status", "Accepted"}}}};
    EXPECT_EQ(result("TransactionEvent", ended), accepted);
    EXPECT_TRUE(capture.contains(log::Level::info, "V201: Final meter reading completed the stopped transaction"));
    EXPECT_FALSE(capture.contains(log::Level::warn, "V201: No active transaction found for Ended event"));
    auto raised = events();
    ASSERT_EQ(raised.size(), 1u);
    const auto& billed = std::get<TransactionBilledEvent>(raised[0]);
    EXPECT_EQ(billed.energy_kwh, 47.4);
    EXPECT_EQ(billed.total_cost, 118.5);

    const auto stored =
        "SELECT meter_stop || ' ' || energy_consumed || ' ' || total_cost || ' ' || stop_reason || "
        "' ' || billing_status FROM transactions";
    const auto counted =
        "SELECT total_energy_wh || ' ' || total_amount || ' ' || total_transaction_count || ' ' || "
        "shift_energy_wh || ' ' || shift_amount FROM connectors WHERE connector_id = 1";
    EXPECT_EQ(scalar(stored), "48400 47400 11850 RemoteStop Calculated");
    EXPECT_EQ(scalar(counted), "47400 11850 1 47400 11850");

    // Repeated, and a lower reading: nothing changes.
    for (const double kwh : {48.4, 48.2}) {
        ended["meterValue"] = energy(kwh, "kWh");
        EXPECT_EQ(result("TransactionEvent", ended), accepted);
    }
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(scalar(stored), "48400 47400 11850 RemoteStop Calculated");
    EXPECT_EQ(scalar(counted), "47400 11850 1 47400 11850");
}

TEST_F(V201Test, EndedAtTheReadingARemoteStopClosedTheSessionAtSaysItCompletedIt) {
    boot_with_priced_connector();
    result("TransactionEvent", transaction_event("Started", {{"idToken", kToken}, {"meterValue", energy(1000)}}));
    result("TransactionEvent", transaction_event("Updated", {{"meterValue", energy(48100)}}));
    SessionStop stops(*services_.billing, *services_.events);
    await(complete_remote_stop(stops, *repos_, kStation, 1));
    events();

    // The usual end of a remote stop: the station's final reading is the one the session was closed at.
    Json ended = transaction_event("Ended", {{"meterValue", energy(48100)}});
    ended["transactionInfo"]["stoppedReason"] = "Remote";
    {
        log::Capture capture;
        EXPECT_EQ(result("TransactionEvent", ended), Json::object());
        EXPECT_TRUE(capture.contains(log::Level::info,
                                     "V201: Ended completed the transaction a remote or forced stop had closed"));
        EXPECT_FALSE(capture.contains(log::Level::warn, "V201: No active transaction found for Ended event"));
    }
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(scalar("SELECT meter_stop || ' ' || total_cost || ' ' || billing_status FROM transactions"),
              "48100 11775 Calculated");

    // Sent again, it completes nothing: the session is one that is no longer active.
    log::Capture capture;
    EXPECT_EQ(result("TransactionEvent", ended), Json::object());
    EXPECT_TRUE(capture.contains(log::Level::warn, "V201: No active transaction found for Ended event"));
    EXPECT_FALSE(capture.contains(log::Level::info,
                                  "V201: Ended completed the transaction a remote or forced stop had closed"));
}

TEST_F(V201Test, EndedOnAnEvseNeverAnnouncedIsBilledAndCounted) {
    result("BootNotification", {{"chargingStation", {{"vendorName", "Velo"}, {"model", "X2"}}}});
    result("TransactionEvent", transaction_event("Started", {{"evse", {{"id", 4}}}, {"meterValue", energy(100)}}));
    events();
    EXPECT_EQ(
        result("TransactionEvent", transaction_event("Ended", {{"evse", {{"id", 4}}}, {"meterValue", energy(900)}})),
        Json::object());
    EXPECT_EQ(scalar("SELECT status || ' ' || energy_consumed || ' ' || total_cost || ' ' || billing_status "
                     "FROM transactions"),
              "Completed 800 0 Calculated");
    EXPECT_EQ(scalar("SELECT status || ' ' || total_energy_wh || ' ' || total_transaction_count FROM connectors "
                     "WHERE connector_id = 4"),
              "Available 800 1");
    auto all = events();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<TransactionBilledEvent>(all[0]));
    EXPECT_TRUE(std::holds_alternative<TransactionStoppedEvent>(all[1]));
}

}  // namespace
}  // namespace velkora::app::testing
