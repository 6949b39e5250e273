#pragma once
// The whole server half on loopback ports over a temp database, with tokens of each role and
// helpers to seed stations, connectors and transactions directly in the database.
#include "application/events/event_bus.hpp"
#include "support/http_client.hpp"
#include "support/server_fixture.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::resttx::test {

using Json = nlohmann::json;
using shared::UtcTime;
using velkora::test::HeaderList;
using velkora::test::HttpClient;
using velkora::test::HttpResponse;
using namespace std::chrono;
using namespace std::chrono_literals;

inline UtcTime utc(int y, unsigned m, unsigned d, hours h = 0h, minutes min = 0min, seconds s = 0s,
                   nanoseconds frac = 0ns) {
    return UtcTime{sys_days{year{y} / month{m} / day{d}}.time_since_epoch() + h + min + s + frac};
}

// One transactions row as a test wants it; unset columns are NULL.
struct SeedTx {
    std::string charge_point_id = "CP-1";
    std::int32_t connector_id = 1;
    std::string id_tag = "TAG-1";
    std::int32_t meter_start = 0;
    std::optional<std::int32_t> meter_stop{};
    UtcTime started_at = utc(2031, 1, 1);
    std::optional<UtcTime> stopped_at{};
    std::string status = "Completed";
    std::optional<std::int32_t> energy_consumed{};
    std::optional<std::int32_t> total_cost{};
    std::optional<std::string> currency{};
    std::optional<std::int32_t> last_meter_value{};
    std::optional<std::string> external_order_id{};
};

class RestTxTest : public server::test::ServerFixture {
protected:
    // A station's answer is awaited as in production, long enough for any loaded machine; a fixture whose
    // station stays silent on purpose sets `command_timeout_` to kSilenceTimeout before SetUp.
    static constexpr milliseconds kCommandTimeout = 30s;
    static constexpr milliseconds kSilenceTimeout = 400ms;
    milliseconds command_timeout_ = kCommandTimeout;

    void SetUp() override;
    void TearDown() override;
    // A test's own settings of the server it starts.
    virtual void adjust(config::AppConfig&) {}

    HeaderList bearer(const std::string& role) const;

    HttpResponse get(const std::string& target) { return client_->get(target, admin_); }
    HttpResponse post(const std::string& target, const std::string& body = {}) {
        return client_->request("POST", target, body, with_json(admin_));
    }
    HttpResponse del(const std::string& target) { return client_->del(target, admin_); }
    static HeaderList with_json(HeaderList headers) {
        headers.emplace_back("content-type", "application/json");
        return headers;
    }
    static Json body(const HttpResponse& r);

    void exec(const std::string& statement);
    std::string scalar(const std::string& query);

    void seed_station(const std::string& id, std::optional<UtcTime> last_heartbeat = std::nullopt,
                      const std::string& status = "Online");
    void seed_connector(const std::string& charge_point_id, std::int32_t connector_id, std::int64_t price_per_kwh);
    std::int32_t seed(const SeedTx& t);

    // Every event published so far on a subscription, without waiting.
    static std::vector<app::EventPtr> drain(app::EventSubscriber& sub);

    std::optional<server::ServerHandle> handle_;
    std::optional<HttpClient> client_;
    HeaderList admin_;
    HeaderList viewer_;
};

}  // namespace velkora::resttx::test
