#pragma once
// One 2.0.1 station connection's handler over a migrated temp database and the real services;
// the station's outbound side is a fake station in the real session registry.
#include "application/charging/commands/command_sender.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "application/charging/services/billing.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/charging/services/device_report.hpp"
#include "application/charging/session/registry.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/repositories/db_repository_provider.hpp"
#include "integration/database/db_test_support.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"
#include "support/fake_station.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velkora::app::testing {

using Json = nlohmann::json;
using infra::db::testing::TempDir;
namespace asio = boost::asio;

inline constexpr const char* kStation = "CP-201";

class V201Test : public ::testing::Test {
protected:
    V201Test() {
        log::set_filter("warn");
        db_ = infra::db::testing::open_db(dir_.file("velkora.db"), infra::db::testing::test_settings(8, 1));
        if (auto up = infra::db::Migrator::up_sync(*db_); !up) throw std::runtime_error(up.error().message());
        repos_ = std::make_shared<infra::db::DbRepositoryProvider>(*db_);
        registry_ = SessionRegistry::shared();
        sender_ = create_command_sender(registry_, CommandSender::Settings{std::chrono::seconds(5)});
        services_ = OcppServices{.charge_points = std::make_shared<ChargePointService>(repos_),
                                 .billing = std::make_shared<BillingService>(
                                     repos_, BillingService::Settings{shared::RetryConfig{
                                                 std::chrono::milliseconds(1), std::chrono::milliseconds(5), 2.0, 3}}),
                                 .commands = sender_,
                                 .events = std::make_shared<EventBus>(),
                                 .device_reports = std::make_shared<DeviceReportStore>()};
        subscriber_.emplace(services_.events->subscribe());
        handler_ = std::make_shared<v201::Handler>(kStation, services_);
        station_.emplace(*registry_, *sender_, kStation, domain::OcppVersion::V201);
    }
    ~V201Test() override {
        station_.reset();
        runtime_.stop();
        db_->close();
    }

    template <class T>
    T await(asio::awaitable<T> work) {
        return asio::co_spawn(runtime_.executor(), std::move(work), asio::use_future).get();
    }

    // The handler's answer text to one frame, if any.
    std::optional<std::string> send_text(const std::string& text) { return await(handler_->handle(text)); }

    // A CALL of this station; gives the answer frame as JSON (null when none came).
    Json call(const std::string& action, const Json& payload, const std::string& id = "m-1") {
        auto answer = send_text(Json::array({2, id, action, payload}).dump());
        if (!answer) return nullptr;
        return Json::parse(*answer);
    }
    // The CALLRESULT payload of a CALL that must succeed.
    Json result(const std::string& action, const Json& payload) {
        auto answer = call(action, payload);
        EXPECT_TRUE(answer.is_array() && answer.size() == 3 && answer[0] == 3) << answer.dump();
        return answer.is_array() && answer.size() == 3 ? answer[2] : Json();
    }

    // Live events published since the last call.
    std::vector<Event> events() {
        std::vector<Event> out;
        while (auto received = subscriber_->try_receive()) {
            if (auto* message = std::get_if<EventPtr>(&*received)) out.push_back((*message)->event);
        }
        return out;
    }
    template <class E>
    std::vector<E> events_of() {
        std::vector<E> out;
        for (auto& event : events()) {
            if (auto* e = std::get_if<E>(&event)) out.push_back(*e);
        }
        return out;
    }

    void exec(const std::string& sql) {
        auto done = db_->run_sync([&](SQLite::Database& c) { c.exec(sql); });
        ASSERT_TRUE(done) << done.error().message();
    }
    std::string scalar(const std::string& sql) {
        auto v = db_->run_sync([&](SQLite::Database& c) {
            SQLite::Statement st(c, sql);
            if (!st.executeStep()) return std::string("<no row>");
            return st.getColumn(0).isNull() ? std::string("NULL") : st.getColumn(0).getString();
        });
        return v ? *v : "<error: " + v.error().message() + ">";
    }

    // A booted station with connector (EVSE) 1 priced 250 minor units per kWh.
    void boot_with_priced_connector() {
        result("BootNotification",
               {{"chargingStation", {{"vendorName", "Velo"}, {"model", "X2"}}}, {"reason", "PowerUp"}});
        result("StatusNotification", {{"timestamp", "2025-03-01T10:00:00Z"},
                                      {"connectorStatus", "Available"},
                                      {"evseId", 1},
                                      {"connectorId", 1}});
        exec("UPDATE connectors SET price_per_kwh = 250 WHERE charge_point_id = 'CP-201' AND connector_id = 1");
        events();
    }

    static Json energy(double value, const char* unit = "Wh") {
        return Json::array(
            {{{"timestamp", "2025-03-01T10:05:00Z"},
              {"sampledValue", Json::array({{{"value", value}, {"unitOfMeasure", {{"unit", unit}}}}})}}});
    }
    static Json transaction_event(const char* type, Json extra = Json::object()) {
        Json event = {{"eventType", type},
                      {"timestamp", "2025-03-01T10:30:00Z"},
                      {"triggerReason", "Authorized"},
                      {"seqNo", 0},
                      {"transactionInfo", {{"transactionId", "tx-1"}}}};
        event.update(extra);
        return event;
    }

    TempDir dir_;
    std::optional<infra::db::DbConnection> db_;
    std::shared_ptr<infra::db::DbRepositoryProvider> repos_;
    shared::Runtime runtime_{4};
    std::shared_ptr<SessionRegistry> registry_;
    std::shared_ptr<CommandSender> sender_;
    OcppServices services_;
    std::optional<EventSubscriber> subscriber_;
    std::shared_ptr<v201::Handler> handler_;
    std::optional<test::FakeStation> station_;
};

}  // namespace velkora::app::testing
