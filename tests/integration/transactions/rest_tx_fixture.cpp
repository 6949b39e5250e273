/*
 * Starts a whole server for each test and gives the test an HTTP client, an admin and a viewer
 * token, and direct SQL access to the server's database. SetUp fills handle_ first, because the
 * client, the tokens and every SQL helper go through it. The helpers throw when the database
 * reports an error, so a bad seed fails the test at once instead of showing up later as a puzzling
 * answer.
 */
#include "rest_tx_fixture.hpp"

#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "support/run_async.hpp"
#include "support/token_accounts.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>

namespace velkora::resttx::test {
namespace {

// Turns a failed result into an exception. It also serves lambdas that return nothing, such as the
// one in exec().
template <typename Fn>
auto run_sql(server::ServerHandle& handle, Fn fn) {
    auto done = handle.db().run_sync(fn);
    if (!done) throw std::runtime_error(done.error().message());
    return *done;
}

}  // namespace

void RestTxTest::SetUp() {
    auto timings = server::test::fast_timings();
    timings.command_timeout = command_timeout_;
    auto config = make_config();
    // Runs after the defaults are made and before the start, so a derived fixture can override any
    // of them.
    adjust(config);
    auto started = velkora::test::run_async(runtime_.executor(),
                                            server::ServerHandle::start(std::move(config), runtime_, timings), 20s);
    if (!started) throw std::runtime_error("start failed: " + started.error());
    handle_.emplace(std::move(*started));
    client_.emplace(handle_->api_port(), 15s);
    admin_ = bearer("admin");
    viewer_ = bearer("viewer");
}

void RestTxTest::TearDown() {
    client_.reset();
    // handle_ is empty when SetUp was skipped or threw.
    if (handle_) stop(std::move(*handle_));
    // A moved-from optional still counts as full; without the reset, a second TearDown would stop
    // the same server again.
    handle_.reset();
}

HeaderList RestTxTest::bearer(const std::string& role) const {
    auto stored = handle_->db().run_sync([&](SQLite::Database& db) {
        // The role fixes the account: "admin" gives id "user-admin" and name "admin-name", and the
        // token must carry the same values.
        velkora::test::store_token_account(db, "user-" + role, role + "-name", role);
    });
    if (!stored) throw std::runtime_error("could not store the caller's account");
    auto token = infra::crypto::create_token("user-" + role, role + "-name", role, handle_->jwt_config());
    return {{"authorization", "Bearer " + token.value()}};
}

// The false turns parse exceptions off, so a malformed body gives a discarded value.
Json RestTxTest::body(const HttpResponse& r) { return Json::parse(r.body, nullptr, false); }

void RestTxTest::exec(const std::string& statement) {
    run_sql(*handle_, [&](SQLite::Database& c) { c.exec(statement); });
}

std::string RestTxTest::scalar(const std::string& query) {
    return run_sql(*handle_, [&](SQLite::Database& c) {
        SQLite::Statement st(c, query);
        // Only the first column of the first row is read, as text. A missing row and a NULL stay
        // distinguishable.
        if (!st.executeStep()) return std::string("<no row>");
        return st.getColumn(0).isNull() ? std::string("NULL") : st.getColumn(0).getString();
    });
}

void RestTxTest::seed_station(const std::string& id, std::optional<UtcTime> last_heartbeat,
                              const std::string& status) {
    run_sql(*handle_, [&](SQLite::Database& c) {
        SQLite::Statement st(c,
                             "INSERT INTO charge_points (id, vendor, model, status, last_heartbeat, registered_at) "
                             "VALUES (?, 'Volt', 'Model-" + id + "', ?, ?, ?)");
        // Values are bound in the order of the question marks; vendor and model are already in the
        // SQL text.
        infra::db::bind_all(st, id, status, last_heartbeat, utc(2025, 1, 1));
        st.exec();
    });
}

void RestTxTest::seed_connector(const std::string& charge_point_id, std::int32_t connector_id,
                                std::int64_t price_per_kwh) {
    run_sql(*handle_, [&](SQLite::Database& c) {
        SQLite::Statement st(c,
                             "INSERT INTO connectors (charge_point_id, connector_id, status, price_per_kwh, "
                             "currency, updated_at) VALUES (?, ?, 'Charging', ?, 'UZS', ?)");
        infra::db::bind_all(st, charge_point_id, connector_id, price_per_kwh, utc(2025, 1, 1));
        st.exec();
    });
}

std::int32_t RestTxTest::seed(const SeedTx& t) {
    return run_sql(*handle_, [&](SQLite::Database& c) {
        SQLite::Statement st(c,
                             "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, "
                             "meter_stop, started_at, stopped_at, status, energy_consumed, total_cost, currency, "
                             "last_meter_value, external_order_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
        infra::db::bind_all(st, t.charge_point_id, t.connector_id, t.id_tag, t.meter_start, t.meter_stop,
                            t.started_at, t.stopped_at, t.status, t.energy_consumed, t.total_cost, t.currency,
                            t.last_meter_value, t.external_order_id);
        st.exec();
        // SQLite keeps the last row id per connection, so it is read in the same callback as the
        // insert.
        return static_cast<std::int32_t>(c.getLastInsertRowid());
    });
}

std::vector<app::EventPtr> RestTxTest::drain(app::EventSubscriber& sub) {
    std::vector<app::EventPtr> out;
    // Stops at the first empty receive; anything received that is not an event is skipped.
    while (auto got = sub.try_receive())
        if (auto* event = std::get_if<app::EventPtr>(&*got)) out.push_back(*event);
    return out;
}

}  // namespace velkora::resttx::test
