/*
 * Checks the connector endpoints of a station over HTTP: adding, listing, reading and removing
 * connectors, setting prices, resetting shift counters and reading totals. Money and energy values
 * are written with SQL, and the API's answers then show that an operation changes its own columns
 * and leaves the rest alone. Refusals come in two forms, which the case tables tell apart: the
 * handlers' errors arrive inside the JSON envelope, while a path or body that cannot be read is
 * answered in plain text, marked "plain:". Each table of refusals is followed by a check that the
 * stored connectors are unchanged.
 */
#include "cp_api_fixture.hpp"

namespace velkora::test::cpapi {
namespace {

// Starts each test with a single station, CP-1, that has connectors 1 and 5.
class ConnectorsTest : public CpApiTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the requests below already use what it prepares.
        CpApiTest::SetUp();
        ASSERT_EQ(call("POST", "/api/v1/charge-points", R"({"id":"CP-1"})").status, 201u);
        // The station was created without a connector count and so has none of its own, which
        // makes these two the whole list. The gap between 1 and 5 leaves room to add a connector
        // in the middle.
        for (const auto* n : {"1", "5"})
            ASSERT_EQ(call("POST", "/api/v1/charge-points/CP-1/connectors", std::string(R"({"connector_id":)") + n + "}")
                          .status,
                      201u);
    }

    // Returns the ids in the order the API lists them, without sorting. Tests that compare the
    // result therefore also check that the list is ordered by connector id, whatever the order of
    // insertion.
    std::vector<int> connector_ids() {
        std::vector<int> ids;
        for (const auto& c : data(get("/api/v1/charge-points/CP-1/connectors"))) ids.push_back(c["connector_id"]);
        return ids;
    }
};

// Adding or removing one connector must not rewrite its neighbours. Connector 5 is given values
// first, so any loss during the changes to 3 and 1 shows up when it is read again.
TEST_F(ConnectorsTest, AddedConnectorsStartEmptyAndKeepTheOthersMoney) {
    sql("UPDATE connectors SET price_per_kwh = 900, currency = 'USD', total_energy_wh = 5000, total_amount = 4500, "
        "total_transaction_count = 2, shift_energy_wh = 1000 WHERE connector_id = 5");
    auto added = call("POST", "/api/v1/charge-points/CP-1/connectors", R"({"connector_id":3,"label":"ignored"})");
    ASSERT_EQ(added.status, 201u) << added.body;
    EXPECT_EQ(data(added).dump(),
              R"({"id":3,"connector_id":3,"status":"Available","price_per_kwh":0,"currency":"UZS",)"
              R"("total_energy_wh":0,"total_amount":0,"total_transaction_count":0,"shift_energy_wh":0,)"
              R"("shift_amount":0,"shift_transaction_count":0})");
    // Connector 3 was added last but is listed between 1 and 5.
    EXPECT_EQ(connector_ids(), (std::vector<int>{1, 3, 5}));

    auto five = data(get("/api/v1/charge-points/CP-1/connectors/5"));
    EXPECT_EQ(five["price_per_kwh"], 900);
    EXPECT_EQ(five["currency"], "USD");
    EXPECT_EQ(five["total_amount"], 4500);
    EXPECT_EQ(five["shift_energy_wh"], 1000);

    EXPECT_EQ(call("DELETE", "/api/v1/charge-points/CP-1/connectors/1").body, R"({"success":true,"data":null})");
    EXPECT_EQ(connector_ids(), (std::vector<int>{3, 5}));
    // Read once more after the removal, because the earlier reading covers only the addition.
    EXPECT_EQ(data(get("/api/v1/charge-points/CP-1/connectors/5"))["total_transaction_count"], 2);

    // Removed and added again: a new connector with nothing on it.
    ASSERT_EQ(call("DELETE", "/api/v1/charge-points/CP-1/connectors/5").status, 200u);
    ASSERT_EQ(call("POST", "/api/v1/charge-points/CP-1/connectors", R"({"connector_id":5})").status, 201u);
    // The price was 900 before the removal. A 0 here shows that the old row is really gone and was
    // not merely hidden and brought back.
    EXPECT_EQ(data(get("/api/v1/charge-points/CP-1/connectors/5"))["price_per_kwh"], 0);
}

TEST_F(ConnectorsTest, RefusalsCarryTheirTexts) {
    // The two states prepare the removal rules: connector 1 is charging, which blocks its removal
    // in the table, and connector 5 is finishing, which must not block the removal at the end of
    // the test.
    sql("UPDATE connectors SET status = 'Charging' WHERE connector_id = 1");
    sql("UPDATE connectors SET status = 'Finishing' WHERE connector_id = 5");
    struct Case {
        std::string what, method, target, body;
        unsigned status;
        std::string body_or_prefix;  // envelope text, or the plain-text body's prefix after "plain:"
    };
    // The first case breaks two rules and gets the 400 for the id, so the id's range is judged
    // before the station is looked up. Bodies accept ids up to 2147483647. Paths are read more
    // widely: 3000000000 is a valid number that matches no connector and gives 404, while
    // 4294967296, one above the unsigned 32-bit maximum, is refused as a bad URL. Reading and
    // deleting a missing connector have different texts.
    const Case cases[] = {
        {"zero id on an unknown station", "POST", "/api/v1/charge-points/NOPE/connectors", R"({"connector_id":0})", 400,
         "Connector ID must be >= 1"},
        {"beyond the stored range", "POST", "/api/v1/charge-points/CP-1/connectors", R"({"connector_id":2147483648})",
         400, "Connector ID must be <= 2147483647"},
        {"duplicate", "POST", "/api/v1/charge-points/CP-1/connectors", R"({"connector_id":5})", 409,
         "Connector 5 already exists on 'CP-1'"},
        {"unknown station", "POST", "/api/v1/charge-points/NOPE/connectors", R"({"connector_id":2})", 404,
         "Charge point 'NOPE' not found"},
        {"list of unknown station", "GET", "/api/v1/charge-points/NOPE/connectors", "", 404,
         "Charge point 'NOPE' not found"},
        {"read missing", "GET", "/api/v1/charge-points/CP-1/connectors/7", "", 404,
         "Connector 7 not found on charge point 'CP-1'"},
        {"delete missing", "DELETE", "/api/v1/charge-points/CP-1/connectors/7", "", 404,
         "Connector 7 not found on 'CP-1'"},
        {"delete beyond the stored range", "DELETE", "/api/v1/charge-points/CP-1/connectors/3000000000", "", 404,
         "Connector 3000000000 not found on 'CP-1'"},
        {"read beyond the stored range", "GET", "/api/v1/charge-points/CP-1/connectors/3000000000", "", 404,
         "Connector 3000000000 not found on charge point 'CP-1'"},
        {"delete on an unknown station", "DELETE", "/api/v1/charge-points/NOPE/connectors/1", "", 404,
         "Charge point 'NOPE' not found"},
        {"delete charging", "DELETE", "/api/v1/charge-points/CP-1/connectors/1", "", 409,
         "Cannot delete connector 1 — currently charging"},
        {"negative id", "POST", "/api/v1/charge-points/CP-1/connectors", R"({"connector_id":-1})", 422,
         "plain:Failed to deserialize the JSON body into the target type: connector_id: invalid value"},
        {"no id", "POST", "/api/v1/charge-points/CP-1/connectors", R"({})", 422,
         "plain:Failed to deserialize the JSON body into the target type: missing field `connector_id`"},
        {"fraction", "POST", "/api/v1/charge-points/CP-1/connectors", R"({"connector_id":1.5})", 422, "plain:"},
        {"not JSON", "POST", "/api/v1/charge-points/CP-1/connectors", R"({)", 400,
         "plain:Failed to parse the request body as JSON"},
        {"letters in the path", "GET", "/api/v1/charge-points/CP-1/connectors/abc", "", 400, "plain:Invalid URL"},
        {"sign in the path", "DELETE", "/api/v1/charge-points/CP-1/connectors/-1", "", 400, "plain:Invalid URL"},
        {"too large in the path", "GET", "/api/v1/charge-points/CP-1/connectors/4294967296", "", 400,
         "plain:Invalid URL"},
    };
    for (const auto& c : cases) {
        auto r = call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // The marker is six characters long and is cut off before comparing. A bare "plain:"
        // leaves an empty prefix that fits any body, so those cases check just the status and the
        // content type.
        if (c.body_or_prefix.starts_with("plain:")) {
            EXPECT_TRUE(r.body.starts_with(c.body_or_prefix.substr(6))) << c.what << ": " << r.body;
            EXPECT_EQ(r.header("content-type").value_or(""), "text/plain; charset=utf-8") << c.what;
        } else {
            // Envelope answers are compared whole, so an additional member would fail here.
            EXPECT_EQ(r.body, error_body(c.body_or_prefix)) << c.what;
        }
    }
    // A body without a JSON content type never reaches the handler.
    auto untyped = client_->request("POST", "/api/v1/charge-points/CP-1/connectors", R"({"connector_id":2})",
                                    auth("admin"));
    EXPECT_EQ(untyped.status, 415u);
    EXPECT_EQ(untyped.body, "Expected request with `Content-Type: application/json`");

    // Neither the refused additions, among them connector 2 in the untyped body, nor the refused
    // removals may have changed the rows.
    EXPECT_EQ(connector_ids(), (std::vector<int>{1, 5}));
    // Finishing does not block a removal.
    EXPECT_EQ(call("DELETE", "/api/v1/charge-points/CP-1/connectors/5").status, 200u);
}

// Follows one set of known counters through a price change, a single reset and a reset of all
// stations, checking after each step what moved and what stayed.
TEST_F(ConnectorsTest, PricingAndShiftCountersChangeOnlyTheirColumns) {
    // There is no WHERE clause, so both connectors start with the same counters. Connector 5 can
    // then serve as the comparison when connector 1 alone is reset.
    sql("UPDATE connectors SET total_energy_wh = 7000, total_amount = 700, total_transaction_count = 3, "
        "shift_energy_wh = 2000, shift_amount = 200, shift_transaction_count = 1");

    // The reset time is left out of the answer until a first reset has taken place.
    auto fresh = data(get("/api/v1/charge-points/CP-1/connectors/1/totals"));
    EXPECT_FALSE(fresh.contains("last_shift_reset"));

    auto priced = call("PUT", "/api/v1/charge-points/CP-1/connectors/1/pricing", R"({"price_per_kwh":1500,"currency":"EUR"})");
    EXPECT_EQ(priced.body, R"({"success":true,"data":"Connector 1 pricing updated"})");
    // The body may be an array here too, with the price first and the currency second. A price of
    // 0 and an empty currency are both accepted.
    EXPECT_EQ(call("PUT", "/api/v1/charge-points/CP-1/connectors/5/pricing", R"([0,""])").status, 200u);
    // Only the price and currency differ from what was set up; the six counters still hold the
    // values written by SQL.
    EXPECT_EQ(data(get("/api/v1/charge-points/CP-1/connectors/1/totals")).dump(),
              R"({"connector_id":1,"price_per_kwh":1500,"currency":"EUR","total_energy_wh":7000,"total_amount":700,)"
              R"("total_transaction_count":3,"shift_energy_wh":2000,"shift_amount":200,"shift_transaction_count":1})");
    EXPECT_EQ(data(get("/api/v1/charge-points/CP-1/connectors/5/totals"))["currency"], "");

    // This route takes no input, and a body sent along does not disturb it.
    auto reset = call("POST", "/api/v1/charge-points/CP-1/connectors/1/reset-shift", R"({"ignored":true})");
    EXPECT_EQ(reset.body, R"({"success":true,"data":"Shift counters reset for connector 1"})");
    // The reset clears the three shift counters and records its time, while the running totals and
    // the price set above remain.
    auto after = data(get("/api/v1/charge-points/CP-1/connectors/1/totals"));
    EXPECT_EQ(after["shift_energy_wh"], 0);
    EXPECT_EQ(after["shift_amount"], 0);
    EXPECT_EQ(after["shift_transaction_count"], 0);
    EXPECT_EQ(after["total_energy_wh"], 7000);
    EXPECT_EQ(after["price_per_kwh"], 1500);
    ASSERT_TRUE(after.contains("last_shift_reset"));
    EXPECT_TRUE(after["last_shift_reset"].get<std::string>().ends_with("Z"));
    // Connector 5 still has its 2000, so resetting one connector does not spread to others on the
    // same station.
    EXPECT_EQ(data(get("/api/v1/charge-points/CP-1/connectors/5/totals"))["shift_energy_wh"], 2000);

    // Every connector of every station, with one time.
    ASSERT_EQ(call("POST", "/api/v1/charge-points", R"({"id":"CP-2","num_connectors":2})").status, 201u);
    // Gives every row a non-zero amount, the new station's included, so that a row the reset
    // misses is found by the query below.
    sql("UPDATE connectors SET shift_amount = 50");
    EXPECT_EQ(call("POST", "/api/v1/charge-points/reset-all-shifts").body,
              R"({"success":true,"data":"All shift counters reset"})");
    EXPECT_EQ(scalar("SELECT count(*) FROM connectors WHERE shift_amount <> 0 OR last_shift_reset IS NULL"), "0");
    // Connector 1 already had a reset time from the single reset, so one distinct value also shows
    // that it was overwritten. COUNT(DISTINCT) skips nulls, which is why the query above has to
    // rule them out first.
    EXPECT_EQ(scalar("SELECT count(DISTINCT last_shift_reset) FROM connectors"), "1");
    EXPECT_EQ(data(get("/api/v1/charge-points/CP-2/connectors/2"))["last_shift_reset"],
              data(get("/api/v1/charge-points/CP-1/connectors/5"))["last_shift_reset"]);
    // The route is a literal: GET is not a station lookup.
    EXPECT_EQ(get("/api/v1/charge-points/reset-all-shifts").status, 405u);
}

TEST_F(ConnectorsTest, PricingAndShiftRefusals) {
    struct Case {
        std::string what, method, target, body;
        unsigned status;
        std::string text;  // the envelope error, or the plain body's prefix after "plain:"
    };
    // A negative price is a 400 and one above the cap a 422. The cap of 9223372036 is the largest
    // signed 64-bit value, 9223372036854775807, divided by one billion and rounded down, and the
    // case uses the next number up. Pricing and reset report a missing row as station and
    // connector joined by a colon, so an unknown station reads like an unknown connector, whereas
    // totals names the station when that is what is missing.
    const Case cases[] = {
        {"negative price", "PUT", "/api/v1/charge-points/CP-1/connectors/1/pricing",
         R"({"price_per_kwh":-5,"currency":"UZS"})", 400, "price_per_kwh must be >= 0"},
        {"price whose bill could not be stored", "PUT", "/api/v1/charge-points/CP-1/connectors/1/pricing",
         R"({"price_per_kwh":9223372037,"currency":"UZS"})", 422, "price_per_kwh must be <= 9223372036"},
        {"no currency", "PUT", "/api/v1/charge-points/CP-1/connectors/1/pricing", R"({"price_per_kwh":5})", 422,
         "plain:Failed to deserialize the JSON body into the target type: missing field `currency`"},
        {"price as text", "PUT", "/api/v1/charge-points/CP-1/connectors/1/pricing",
         R"({"price_per_kwh":"5","currency":"UZS"})", 422, "plain:Failed to deserialize the JSON body"},
        {"fractional price", "PUT", "/api/v1/charge-points/CP-1/connectors/1/pricing",
         R"({"price_per_kwh":5.5,"currency":"UZS"})", 422, "plain:"},
        {"pricing of a missing connector", "PUT", "/api/v1/charge-points/CP-1/connectors/9/pricing",
         R"({"price_per_kwh":5,"currency":"UZS"})", 404,
         "Failed to update pricing: Not found: Connector with id=CP-1:9"},
        {"pricing on a missing station", "PUT", "/api/v1/charge-points/NOPE/connectors/1/pricing",
         R"({"price_per_kwh":5,"currency":"UZS"})", 404,
         "Failed to update pricing: Not found: Connector with id=NOPE:1"},
        {"reset of a missing connector", "POST", "/api/v1/charge-points/CP-1/connectors/9/reset-shift", "", 404,
         "Failed to reset shift: Not found: Connector with id=CP-1:9"},
        {"totals of a missing connector", "GET", "/api/v1/charge-points/CP-1/connectors/9/totals", "", 404,
         "Connector 9 not found on charge point 'CP-1'"},
        {"totals on a missing station", "GET", "/api/v1/charge-points/NOPE/connectors/9/totals", "", 404,
         "Charge point 'NOPE' not found"},
        {"path connector id", "POST", "/api/v1/charge-points/CP-1/connectors/x/reset-shift", "", 400,
         "plain:Invalid URL"},
    };
    // Works like the other refusal table: text after "plain:" is a prefix, and anything else is
    // the exact error of the envelope.
    for (const auto& c : cases) {
        auto r = call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        if (c.text.starts_with("plain:"))
            EXPECT_TRUE(r.body.starts_with(c.text.substr(6))) << c.what << ": " << r.body;
        else
            EXPECT_EQ(r.body, error_body(c.text)) << c.what;
    }
    // Both connectors must still have the price and currency they were created with, 0 and UZS. A
    // refused update that had written even one of the two columns would be counted here.
    EXPECT_EQ(scalar("SELECT count(*) FROM connectors WHERE price_per_kwh <> 0 OR currency <> 'UZS'"), "0");
}

}  // namespace
}  // namespace velkora::test::cpapi
