// The forced stop: closes only an Active row, bills it once, publishes its events in order and
// frees the connector; a second or concurrent stop is refused and changes nothing.
#include "rest_tx_fixture.hpp"

#include "shared/logging/log.hpp"

#include <future>

namespace velkora::resttx::test {
namespace {

using ForceStop = RestTxTest;

// Reduces drained events to their names, so one comparison with a literal list checks how many
// events came, of which type and in what order.
std::vector<std::string> kinds(const std::vector<app::EventPtr>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.emplace_back(app::kind_name(e->event));
    return out;
}

template <typename T>
const T& payload(const app::EventPtr& e) {
    // std::get throws std::bad_variant_access when the event holds another type, so the tests
    // compare kinds() before they call this. The result is a reference into the event, so the
    // drained vector has to outlive it.
    return std::get<T>(e->event);
}

TEST_F(ForceStop, ClosesWithZeroEnergyBillsOnceAndPublishesInOrder) {
    seed_station("CP-1");
    seed_connector("CP-1", 1, 250);
    // The last reading differs from the start reading on purpose: a stop that billed up to 7300
    // would give 2300 Wh, while the forced stop has to end at 5000 and give 0.
    const auto id = seed({.meter_start = 5000,
                          .started_at = utc(2025, 6, 1, 8h),
                          .status = "Active",
                          .last_meter_value = 7300,
                          .external_order_id = "ORDER-1"});
    // Both the subscription and the log capture are in place before the request, so what the stop
    // publishes and logs is there to be checked.
    auto events = handle_->event_bus()->subscribe();
    log::Capture capture;

    const auto path = "/api/v1/transactions/" + std::to_string(id) + "/force-stop";
    const auto r = post(path);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto data = body(r)["data"];
    EXPECT_EQ(data["status"], "Completed");
    EXPECT_EQ(data["meter_stop"], 5000);
    EXPECT_EQ(data["energy_consumed_wh"], 0);
    EXPECT_EQ(data["stop_reason"], "ForceStop");
    EXPECT_EQ(data["last_meter_value"], 7300);
    EXPECT_TRUE(data.contains("stopped_at"));

    const auto published = drain(events);
    // An ASSERT, because the lines below index published[0] to published[2] and would read past
    // the end of a shorter list.
    ASSERT_EQ(kinds(published),
              (std::vector<std::string>{"TransactionBilled", "TransactionStopped", "ConnectorStatusChanged"}));
    const auto& billed = payload<app::TransactionBilledEvent>(published[0]);
    EXPECT_EQ(billed.transaction_id, id);
    EXPECT_EQ(billed.energy_kwh, 0.0);
    EXPECT_EQ(billed.total_cost, 0.0);
    // The connector was seeded with 250, and the event carries that price divided by 100. 2.5 and
    // 0.0 are exact in binary, so plain equality is enough for these doubles.
    EXPECT_EQ(billed.price_per_kwh, 2.5);
    const auto& stopped = payload<app::TransactionStoppedEvent>(published[1]);
    EXPECT_EQ(stopped.meter_stop, 5000);
    EXPECT_EQ(stopped.energy_consumed_kwh, 0.0);
    EXPECT_EQ(stopped.reason, "ForceStop");
    EXPECT_EQ(stopped.currency, "UZS");
    EXPECT_EQ(stopped.external_order_id, "ORDER-1");
    const auto& freed = payload<app::ConnectorStatusChangedEvent>(published[2]);
    EXPECT_EQ(freed.connector_id, 1u);
    EXPECT_EQ(freed.status, "Available");
    EXPECT_EQ(freed.error_code, std::nullopt);
    EXPECT_EQ(freed.info, "Force-stopped transaction");

    EXPECT_TRUE(capture.contains(log::Level::info, "Transaction " + std::to_string(id) +
                                                       " force-stopped (CP: CP-1, Connector: 1)"));
    EXPECT_TRUE(capture.contains(log::Level::info,
                                 "Billing calculated for force-stopped transaction " + std::to_string(id) + ": 0 UZS"));
    // The bill is logged once, after the stop: its own line, then the forced stop's.
    std::vector<std::string> lines;
    for (const auto& record : capture.records()) {
        // The first letter is left out so that the search finds both "Transaction billing
        // calculated" and "Billing calculated for"; other captured records are passed over, and
        // the order of the rest is kept.
        if (record.message.find("illing calculated") != std::string::npos || record.message.find("force-stopped (") != std::string::npos)
            lines.push_back(record.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Transaction " + std::to_string(id) + " force-stopped (CP: CP-1, Connector: 1)",
                         "Transaction billing calculated (connector pricing)",
                         "Billing calculated for force-stopped transaction " + std::to_string(id) + ": 0 UZS"}));
    const auto where = " WHERE id = " + std::to_string(id);
    // In SQLite a null operand makes the whole || result null, so a column left unset by the stop
    // cannot pass unnoticed.
    EXPECT_EQ(scalar("SELECT status || '|' || meter_stop || '|' || stop_reason || '|' || billing_status "
                     "FROM transactions" + where),
              "Completed|5000|ForceStop|Calculated");
    const std::string counters =
        "SELECT status || '|' || total_transaction_count || '|' || shift_transaction_count FROM connectors "
        "WHERE charge_point_id = 'CP-1' AND connector_id = 1";
    EXPECT_EQ(scalar(counters), "Available|1|1");

    // The second stop is refused and changes nothing.
    const auto again = post(path);
    EXPECT_EQ(again.status, 409u);
    EXPECT_EQ(body(again)["error"], "Transaction " + std::to_string(id) + " already stopped (Completed)");
    // The first drain already took the three events of the successful stop, so anything found here
    // would come from the refused one.
    EXPECT_TRUE(drain(events).empty());
    EXPECT_EQ(scalar(counters), "Available|1|1");
}

TEST_F(ForceStop, ConcurrentStopsOfOneTransactionBillItOnce) {
    seed_station("CP-1");
    seed_connector("CP-1", 1, 1000);
    const auto id = seed({.meter_start = 10, .status = "Active"});
    const auto path = "/api/v1/transactions/" + std::to_string(id) + "/force-stop";

    constexpr int kCallers = 6;
    std::vector<std::future<unsigned>> calls;
    // std::launch::async gives each call its own thread; a deferred call would run only at get(),
    // one after another, and nothing would compete. Each thread also builds its own client. The
    // lambdas capture by reference, which holds because all results are collected before the test
    // returns.
    for (int i = 0; i < kCallers; ++i)
        calls.push_back(std::async(std::launch::async, [&] {
            HttpClient client(handle_->api_port(), 15s);
            return client.request("POST", path, {}, admin_).status;
        }));
    int ok = 0, refused = 0;
    for (auto& c : calls) {
        const auto status = c.get();
        // Each comparison adds 0 or 1. A status other than 200 or 409 raises neither count, so a
        // single 500 among the six leaves the sums short and fails the test.
        ok += status == 200u;
        refused += status == 409u;
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(refused, kCallers - 1);
    EXPECT_EQ(scalar("SELECT total_transaction_count FROM connectors WHERE charge_point_id = 'CP-1'"), "1");
}

TEST_F(ForceStop, RefusalsByStateIdAndRole) {
    seed_station("CP-1");
    seed_connector("CP-1", 1, 100);
    // The Failed row shows that the refusal is not limited to Completed sessions, and that the
    // message names the state found.
    const auto failed = seed({.status = "Failed"});
    const auto active = seed({.status = "Active"});
    struct Case {
        std::string id;
        unsigned status;
        std::string text;
    };
    const std::vector<Case> cases{
        {std::to_string(failed), 409, "Transaction " + std::to_string(failed) + " already stopped (Failed)"},
        {"424242", 404, "Transaction 424242 not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto r = post("/api/v1/transactions/" + c.id + "/force-stop");
        EXPECT_EQ(r.status, c.status);
        // The whole body is compared as text, which also fixes the field order and the explicit
        // null in data.
        EXPECT_EQ(r.body, R"({"success":false,"data":null,"error":")" + c.text + R"("})");
    }
    EXPECT_EQ(post("/api/v1/transactions/abc/force-stop").status, 400u);

    // The viewer aims at the Active session, so its state is no ground for refusal and the 403 can
    // only come from the role. The row is read again afterwards to show it was left Active.
    const auto as_viewer =
        client_->request("POST", "/api/v1/transactions/" + std::to_string(active) + "/force-stop", {}, viewer_);
    EXPECT_EQ(as_viewer.status, 403u);
    EXPECT_EQ(body(as_viewer)["error"], "Insufficient permissions");
    EXPECT_EQ(scalar("SELECT status FROM transactions WHERE id = " + std::to_string(active)), "Active");
    // No credentials are passed here, which gives 401 instead of the viewer's 403.
    EXPECT_EQ(client_->request("POST", "/api/v1/transactions/1/force-stop").status, 401u);
}

// A session on a connector the station never announced is billed like any other.
TEST_F(ForceStop, AMissingConnectorIsAddedAndTheSessionBilled) {
    seed_station("CP-1");
    // Connector 3 is named by the session but never seeded, so its row can exist afterwards only
    // if the stop added it.
    const auto id = seed({.connector_id = 3, .status = "Active"});
    auto events = handle_->event_bus()->subscribe();

    const auto r = post("/api/v1/transactions/" + std::to_string(id) + "/force-stop");
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto published = drain(events);
    ASSERT_EQ(kinds(published),
              (std::vector<std::string>{"TransactionBilled", "TransactionStopped", "ConnectorStatusChanged"}));
    const auto& stopped = payload<app::TransactionStoppedEvent>(published[1]);
    EXPECT_EQ(stopped.total_cost, 0.0);
    EXPECT_EQ(stopped.currency, "UZS");
    EXPECT_EQ(stopped.external_order_id, std::nullopt);
    EXPECT_EQ(payload<app::ConnectorStatusChangedEvent>(published[2]).connector_id, 3u);
    // SQLite would turn a REAL zero into "0.0" when joining it to text, so the expected "0" also
    // shows that the cost is not stored as a REAL.
    EXPECT_EQ(scalar("SELECT billing_status || '|' || total_cost FROM transactions WHERE id = " + std::to_string(id)),
              "Calculated|0");
    // A count of 1 on the added row shows that the session was counted there too, not just that
    // the row was created.
    EXPECT_EQ(scalar("SELECT status || '|' || total_transaction_count FROM connectors "
                     "WHERE charge_point_id = 'CP-1' AND connector_id = 3"),
              "Available|1");
}

}  // namespace
}  // namespace velkora::resttx::test
