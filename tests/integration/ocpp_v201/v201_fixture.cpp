/*
 * Drives one handler the way a station's connection would and exposes what came of it. A payload
 * is wrapped into a frame, the handler's coroutine runs on the runtime's threads while the test
 * thread waits, and the answer is parsed back to JSON. Side effects are read from two other
 * places: the event subscription and plain SQL on the same database.
 */
#include "v201_fixture.hpp"

#include "application/charging/commands/command_sender.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "application/charging/services/billing.hpp"
#include "application/charging/services/device_report.hpp"
#include "application/charging/session/registry.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>

namespace velkora::app::testing {

// The order matters: the store needs the open database, and the subscriber and handler need
// services_. The services and the fake station share registry_ and sender_, so both work on the
// same sessions.
V201Test::V201Test() {
    log::set_filter("warn");
    db_ = infra::db::testing::open_db(dir_.file("velkora.db"), infra::db::testing::test_settings(8, 1));
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed
    // migration throws.
    if (auto up = infra::db::Migrator::up_sync(*db_); !up) throw std::runtime_error(up.error().message());
    repos_ = std::make_shared<infra::db::DbStore>(*db_);
    registry_ = SessionRegistry::shared();
    sender_ = create_command_sender(registry_, CommandSender::Settings{std::chrono::seconds(5)});
    services_ = OcppServices{.charge_points = std::make_shared<ChargePointService>(repos_),
                             .billing = std::make_shared<BillingService>(
                                 repos_, BillingService::Settings{shared::RetryConfig{
                                             std::chrono::milliseconds(1), std::chrono::milliseconds(5), 2.0, 3}}),
                             .commands = sender_,
                             .events = std::make_shared<EventBus>(),
                             .device_reports = std::make_shared<DeviceReportStore>()};
    // Subscribed before the handler exists, so nothing it publishes is missed.
    subscriber_.emplace(services_.events->subscribe());
    handler_ = std::make_shared<v201::Handler>(kStation, services_);
    station_.emplace(*registry_, *sender_, kStation, domain::OcppVersion::V201);
}

// The station goes first because it was built on the registry and sender; the runtime stops before
// the database it worked on is closed.
V201Test::~V201Test() {
    station_.reset();
    runtime_.stop();
    db_->close();
}

std::optional<std::string> V201Test::send_text(const std::string& text) { return await(handler_->handle(text)); }

Json V201Test::call(const std::string& action, const Json& payload, const std::string& id) {
    auto answer = send_text(Json::array({2, id, action, payload}).dump());
    if (!answer) return nullptr;
    return Json::parse(*answer);
}

// A success is [3, id, payload], so the payload is element 2. EXPECT is used because ASSERT cannot
// leave a function that returns a value; a failed call yields JSON null.
Json V201Test::result(const std::string& action, const Json& payload) {
    auto answer = call(action, payload);
    EXPECT_TRUE(answer.is_array() && answer.size() == 3 && answer[0] == 3) << answer.dump();
    return answer.is_array() && answer.size() == 3 ? answer[2] : Json();
}

// Empties the subscription; received items that are not an EventPtr are dropped.
std::vector<Event> V201Test::events() {
    std::vector<Event> out;
    while (auto received = subscriber_->try_receive()) {
        if (auto* message = std::get_if<EventPtr>(&*received)) out.push_back((*message)->event);
    }
    return out;
}

void V201Test::exec(const std::string& sql) {
    auto done = db_->run_sync([&](SQLite::Database& c) { c.exec(sql); });
    ASSERT_TRUE(done) << done.error().message();
}

// Gives the first column of the first row, with marker texts for no row, NULL and errors, so a
// failed comparison shows the cause.
std::string V201Test::scalar(const std::string& sql) {
    auto v = db_->run_sync([&](SQLite::Database& c) {
        SQLite::Statement st(c, sql);
        if (!st.executeStep()) return std::string("<no row>");
        return st.getColumn(0).isNull() ? std::string("NULL") : st.getColumn(0).getString();
    });
    return v ? *v : "<error: " + v.error().message() + ">";
}

void V201Test::boot_with_priced_connector() {
    result("BootNotification",
           {{"chargingStation", {{"vendorName", "Velo"}, {"model", "X2"}}}, {"reason", "PowerUp"}});
    result("StatusNotification", {{"timestamp", "2025-03-01T10:00:00Z"},
                                  {"connectorStatus", "Available"},
                                  {"evseId", 1},
                                  {"connectorId", 1}});
    exec("UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = 'CP-201' AND connector_id = 1");
    // Discards the events of the setup, so a test's next events() holds only its own.
    events();
}

Json V201Test::energy(double value, const char* unit) {
    return Json::array(
        {{{"timestamp", "2025-03-01T10:05:00Z"},
          {"sampledValue", Json::array({{{"value", value}, {"unitOfMeasure", {{"unit", unit}}}}})}}});
}

// The merge is shallow: an extra with "seqNo" replaces just that, but one with "transactionInfo"
// replaces the whole object and must repeat the transactionId.
Json V201Test::transaction_event(const char* type, Json extra) {
    Json event = {{"eventType", type},
                  {"timestamp", "2025-03-01T10:30:00Z"},
                  {"triggerReason", "Authorized"},
                  {"seqNo", 0},
                  {"transactionInfo", {{"transactionId", "tx-1"}}}};
    event.update(extra);
    return event;
}

}  // namespace velkora::app::testing
