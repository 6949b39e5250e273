#pragma once
// One 2.0.1 station connection's handler over a migrated temp database and the real services;
// the station's outbound side is a fake station in the real session registry.
#include "application/charging/handlers/ocpp_services.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/sql/db_store.hpp"
#include "integration/database/db_test_support.hpp"
#include "shared/async/runtime.hpp"
#include "support/fake_station.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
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
    V201Test();
    ~V201Test() override;

    template <class T>
    T await(asio::awaitable<T> work) {
        return asio::co_spawn(runtime_.executor(), std::move(work), asio::use_future).get();
    }

    // The handler's answer text to one frame, if any.
    std::optional<std::string> send_text(const std::string& text);

    // A CALL of this station; gives the answer frame as JSON (null when none came).
    Json call(const std::string& action, const Json& payload, const std::string& id = "m-1");
    // The CALLRESULT payload of a CALL that must succeed.
    Json result(const std::string& action, const Json& payload);

    // Live events published since the last call.
    std::vector<Event> events();
    template <class E>
    std::vector<E> events_of() {
        std::vector<E> out;
        for (auto& event : events()) {
            if (auto* e = std::get_if<E>(&event)) out.push_back(*e);
        }
        return out;
    }

    void exec(const std::string& sql);
    std::string scalar(const std::string& sql);

    // A booted station with connector (EVSE) 1 priced 250 minor units per kWh.
    void boot_with_priced_connector();

    static Json energy(double value, const char* unit = "Wh");
    static Json transaction_event(const char* type, Json extra = Json::object());

    TempDir dir_;
    std::optional<infra::db::DbConnection> db_;
    std::shared_ptr<infra::db::DbStore> repos_;
    shared::Runtime runtime_{4};
    std::shared_ptr<SessionRegistry> registry_;
    std::shared_ptr<CommandSender> sender_;
    OcppServices services_;
    std::optional<EventSubscriber> subscriber_;
    std::shared_ptr<v201::Handler> handler_;
    std::optional<test::FakeStation> station_;
};

}  // namespace velkora::app::testing
