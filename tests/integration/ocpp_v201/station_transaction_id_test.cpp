// Which session a 2.0.1 TransactionEvent moves: the one the station names by its own transaction
// id; the EVSE's Active session only when that id names none and the session carries no other
// id; never a session of another station.
#include "v201_fixture.hpp"

#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::testing {
namespace {

class StationIdTest : public V201Test {
protected:
    static Json started(const char* id, double wh) { return with_reading("Started", id, wh); }
    static Json with_reading(const char* type, const char* id, double wh) {
        Json event = transaction_event(type, {{"meterValue", energy(wh)}});
        event["transactionInfo"]["transactionId"] = id;
        return event;
    }
};

constexpr const char* kRows =
    "SELECT group_concat(station_transaction_id || ' ' || status || ' ' || ifnull(meter_stop, '-') || ' ' || "
    "ifnull(energy_consumed, '-') || ' ' || ifnull(last_meter_value, '-'), ', ') FROM (SELECT * FROM transactions "
    "ORDER BY id)";

// Two sessions open on one EVSE (a lost Ended left the first one Active): each event moves the
// session it names, so each is billed its own energy.
TEST_F(StationIdTest, EventsMoveTheSessionTheStationNamesAlsoWithTwoOpenOnOneEvse) {
    boot_with_priced_connector();
    result("TransactionEvent", started("X1", 1000));
    result("TransactionEvent", started("X2", 50000));
    result("TransactionEvent", with_reading("Updated", "X1", 1500));
    result("TransactionEvent", with_reading("Updated", "X2", 50500));
    EXPECT_EQ(scalar(kRows), "X1 Active - - 1500, X2 Active - - 50500");

    result("TransactionEvent", with_reading("Ended", "X2", 51000));
    result("TransactionEvent", with_reading("Ended", "X1", 2000));
    EXPECT_EQ(scalar(kRows), "X1 Completed 2000 1000 1500, X2 Completed 51000 1000 50500");
    EXPECT_EQ(scalar("SELECT group_concat(total_cost, ' ') FROM (SELECT total_cost FROM transactions ORDER BY id)"),
              "250 250");
    EXPECT_EQ(scalar("SELECT total_energy_wh || ' ' || total_amount || ' ' || total_transaction_count "
                     "FROM connectors WHERE connector_id = 1"),
              "2000 500 2");
}

// An id that names no session finds the EVSE's Active session only when that one carries no
// station id; an id that names an ended session moves nothing.
TEST_F(StationIdTest, AnIdThatNamesNoSessionNeverTakesASessionNamedOtherwise) {
    boot_with_priced_connector();
    result("TransactionEvent", started("X1", 1000));
    events();

    log::Capture capture;
    EXPECT_EQ(result("TransactionEvent", with_reading("Updated", "X9", 7000)), Json::object());
    EXPECT_EQ(result("TransactionEvent", with_reading("Ended", "X9", 9000)), Json::object());
    EXPECT_EQ(scalar(kRows), "X1 Active - - -");
    EXPECT_TRUE(capture.contains(log::Level::warn, "V201: No active transaction found for Updated event"));
    EXPECT_TRUE(capture.contains(log::Level::warn, "V201: No active transaction found for Ended event"));
    EXPECT_TRUE(events().empty());

    // A session stored without the station's id (by an older version) is the EVSE's session.
    exec("UPDATE transactions SET station_transaction_id = NULL");
    result("TransactionEvent", with_reading("Updated", "X9", 4000));
    EXPECT_EQ(scalar(kRows), "X9 Active - - 4000");
    result("TransactionEvent", with_reading("Ended", "X9", 5000));
    EXPECT_EQ(scalar(kRows), "X9 Completed 5000 4000 4000");

    // Ended: the id names that session now; a later Updated or Ended of it moves nothing, and
    // neither takes the next session on the EVSE.
    result("TransactionEvent", started("X3", 6000));
    result("TransactionEvent", with_reading("Updated", "X9", 8000));
    result("TransactionEvent", with_reading("Ended", "X9", 9000));
    EXPECT_EQ(scalar(kRows), "X9 Completed 5000 4000 4000, X3 Active - - -");
}

// Another station naming this station's transaction id moves nothing of this station.
TEST_F(StationIdTest, AnotherStationNamingTheIdMovesNothingOfThisStation) {
    boot_with_priced_connector();
    result("TransactionEvent", started("X1", 1000));
    events();

    auto evil = std::make_shared<v201::Handler>("CP-EVIL", services_);
    auto send_as_evil = [&](const Json& payload, const char* action = "TransactionEvent") {
        auto answer = await(evil->handle(Json::array({2, "e-1", action, payload}).dump()));
        return answer ? Json::parse(*answer) : Json();
    };
    send_as_evil({{"chargingStation", {{"vendorName", "Evil"}, {"model", "E"}}}, {"reason", "PowerUp"}},
                 "BootNotification");
    EXPECT_EQ(send_as_evil(with_reading("Updated", "X1", 900000))[2], Json::object());
    EXPECT_EQ(send_as_evil(with_reading("Ended", "X1", 900000))[2], Json::object());
    EXPECT_EQ(send_as_evil(with_reading("Started", "X1", 5))[2]["idTokenInfo"]["status"], "Accepted");
    EXPECT_EQ(send_as_evil(with_reading("Ended", "X1", 6))[2], Json::object());
    EXPECT_EQ(scalar("SELECT station_transaction_id || ' ' || status || ' ' || ifnull(last_meter_value, '-') || ' ' "
                     "|| ifnull(total_cost, '-') FROM transactions WHERE charge_point_id = 'CP-201'"),
              "X1 Active - -");
    EXPECT_EQ(scalar("SELECT total_energy_wh FROM connectors WHERE charge_point_id = 'CP-201'"), "0");
    // Its own session under the same id is its own.
    EXPECT_EQ(scalar("SELECT status || ' ' || energy_consumed FROM transactions WHERE charge_point_id = 'CP-EVIL'"),
              "Completed 1");
}

}  // namespace
}  // namespace velkora::app::testing
