/*
 * Gives REST tests on transactions a running server, an HTTP client and a way to put rows in place
 * without going through the API. SetUp starts the server first, because the client needs its port
 * and the tokens need its database and signing settings; TearDown takes things down in reverse.
 * The get, post and del helpers send the admin token. The seed helpers run closures through the
 * server's own database handle, so a request made afterwards reads the seeded rows. A failed start
 * or database call throws, which ends the test at that point.
 */
#pragma once
// The whole server half on loopback ports over a temp database, with tokens of each role and
// helpers to seed stations, connectors and transactions directly in the database.
#include "application/events/event_bus.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "integration/server/server_fixture.hpp"
#include "support/token_accounts.hpp"
#include "support/http_client.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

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

// The time parts are added to midnight of the date, so they may run past a day: utc(2031, 1, 1,
// 25h) is 01:00 on 2 January.
inline UtcTime utc(int y, unsigned m, unsigned d, hours h = 0h, minutes min = 0min, seconds s = 0s,
                   nanoseconds frac = 0ns) {
    return UtcTime{sys_days{year{y} / month{m} / day{d}}.time_since_epoch() + h + min + s + frac};
}

// One transactions row as a test wants it; unset columns are NULL.
struct SeedTx {
    // The defaults describe a completed session whose stop time, stop reading and cost are NULL.
    // Nothing is derived from the meter values, so a test that wants a billed session sets
    // energy_consumed and total_cost itself.
    std::string charge_point_id = "CP-1";
    std::int32_t connector_id = 1;
    std::string id_tag = "TAG-1";
    std::int32_t meter_start = 0;
    std::optional<std::int32_t> meter_stop;
    UtcTime started_at = utc(2031, 1, 1);
    std::optional<UtcTime> stopped_at;
    std::string status = "Completed";
    std::optional<std::int32_t> energy_consumed;
    std::optional<std::int32_t> total_cost;
    std::optional<std::string> currency;
    std::optional<std::int32_t> last_meter_value;
    std::optional<std::string> external_order_id;
};

class RestTxTest : public server::test::ServerFixture {
protected:
    // Command answers are awaited this long instead of 30 s.
    static constexpr milliseconds kCommandTimeout = 400ms;

    void SetUp() override {
        auto timings = server::test::fast_timings();
        timings.command_timeout = kCommandTimeout;
        auto started = velkora::test::await_on(runtime_.executor(),
                                               server::ServerHandle::start(make_config(), runtime_, timings), 20s);
        // gtest turns the exception into a test failure and still calls TearDown, which is why
        // that method checks handle_ first.
        if (!started) throw std::runtime_error("start failed: " + started.error());
        handle_.emplace(std::move(*started));
        client_.emplace(handle_->api_port(), 15s);
        admin_ = bearer("admin");
        viewer_ = bearer("viewer");
    }

    void TearDown() override {
        // The client goes first, so its connection is not left open while the server stops.
        client_.reset();
        if (handle_) stop(std::move(*handle_));
        handle_.reset();
    }

    // Stores an account and signs a token with the same id, name and role, so the two agree:
    // "admin" gives user-admin and admin-name. It needs handle_, so it works only between the
    // start in SetUp and TearDown.
    HeaderList bearer(const std::string& role) const {
        auto stored = handle_->db().run_sync([&](SQLite::Database& db) {
            velkora::test::store_token_account(db, "user-" + role, role + "-name", role);
        });
        if (!stored) throw std::runtime_error("could not store the caller's account");
        auto token = infra::crypto::create_token("user-" + role, role + "-name", role, handle_->jwt_config());
        return {{"authorization", "Bearer " + token.value()}};
    }

    HttpResponse get(const std::string& target) { return client_->get(target, admin_); }
    // The JSON content type is sent with an empty body too.
    HttpResponse post(const std::string& target, const std::string& body = {}) {
        return client_->request("POST", target, body, with_json(admin_));
    }
    HttpResponse del(const std::string& target) { return client_->del(target, admin_); }
    static HeaderList with_json(HeaderList headers) {
        headers.emplace_back("content-type", "application/json");
        return headers;
    }
    // A body that is not JSON gives a discarded value instead of an exception.
    static Json body(const HttpResponse& r) { return Json::parse(r.body, nullptr, false); }

    // Waits for the closure to finish and returns its result by value, so nothing handed back
    // refers to a statement that is gone. A closure without a result works too, which exec and the
    // station and connector seeds use.
    template <typename Fn>
    auto sql(Fn fn) {
        auto done = handle_->db().run_sync(fn);
        if (!done) throw std::runtime_error(done.error().message());
        return *done;
    }
    void exec(const std::string& statement) {
        sql([&](SQLite::Database& c) { c.exec(statement); });
    }
    std::string scalar(const std::string& query) {
        return sql([&](SQLite::Database& c) {
            SQLite::Statement st(c, query);
            // The explicit std::string gives the lambda's returns one type, which its deduced
            // return type requires. Numbers come back as text, so 5 reads "5".
            if (!st.executeStep()) return std::string("<no row>");
            return st.getColumn(0).isNull() ? std::string("NULL") : st.getColumn(0).getString();
        });
    }

    void seed_station(const std::string& id, std::optional<UtcTime> last_heartbeat = std::nullopt,
                      const std::string& status = "Online") {
        sql([&](SQLite::Database& c) {
            SQLite::Statement st(c,
                                 "INSERT INTO charge_points (id, vendor, model, status, last_heartbeat, registered_at) "
                                 "VALUES (?, 'Volt', 'Model-" + id + "', ?, ?, ?)");
            // Without a heartbeat the column is bound as NULL, which stands for a station that was
            // never heard from.
            infra::db::bind_all(st, id, status, last_heartbeat, utc(2025, 1, 1));
            st.exec();
        });
    }

    void seed_connector(const std::string& charge_point_id, std::int32_t connector_id, std::int64_t price_per_kwh) {
        sql([&](SQLite::Database& c) {
            SQLite::Statement st(c,
                                 "INSERT INTO connectors (charge_point_id, connector_id, status, price_per_kwh, "
                                 "currency, updated_at) VALUES (?, ?, 'Charging', ?, 'UZS', ?)");
            // Binding goes by position. The status and the currency are fixed in the SQL text and
            // take no placeholder, so the values here fill the remaining four columns.
            infra::db::bind_all(st, charge_point_id, connector_id, price_per_kwh, utc(2025, 1, 1));
            st.exec();
        });
    }

    std::int32_t seed(const SeedTx& t) {
        return sql([&](SQLite::Database& c) {
            SQLite::Statement st(c,
                                 "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, "
                                 "meter_stop, started_at, stopped_at, status, energy_consumed, total_cost, currency, "
                                 "last_meter_value, external_order_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
            // The thirteen values follow the order of the column list, so a new column has to be
            // added to the list, the placeholders and this call together. Empty optionals become
            // NULL.
            infra::db::bind_all(st, t.charge_point_id, t.connector_id, t.id_tag, t.meter_start, t.meter_stop,
                                t.started_at, t.stopped_at, t.status, t.energy_consumed, t.total_cost, t.currency,
                                t.last_meter_value, t.external_order_id);
            st.exec();
            // Read inside the same closure as the insert, so no other insert can come between them
            // on this connection. The row id is the transaction id that tests use in their
            // requests.
            return static_cast<std::int32_t>(c.getLastInsertRowid());
        });
    }

    // Every event published so far on a subscription, without waiting.
    static std::vector<app::EventPtr> drain(app::EventSubscriber& sub) {
        std::vector<app::EventPtr> out;
        // Ends at the first empty receive. A received item that is not an event is taken off the
        // subscription and dropped.
        while (auto got = sub.try_receive())
            if (auto* event = std::get_if<app::EventPtr>(&*got)) out.push_back(*event);
        return out;
    }

    // Optional because the server starts in SetUp and not with the fixture object.
    std::optional<server::ServerHandle> handle_;
    std::optional<HttpClient> client_;
    HeaderList admin_;
    // None of the request helpers send this token; a test passes it to client_ itself to see what
    // a lesser role is answered.
    HeaderList viewer_;
};

}  // namespace velkora::resttx::test
