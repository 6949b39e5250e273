/*
 * Starts a server for a test, keeps one HTTP client on its API port and opens WebSocket stations
 * on its other port. A request made through call() first passes through auth(), which writes the
 * caller's account row and signs a token with the secret the server was started with. sql() and
 * scalar() go to the database themselves, so a test can arrange or check rows without the routes
 * under test.
 */
#include "cp_api_fixture.hpp"

#include "support/token_accounts.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

namespace velkora::test::cpapi {

std::string repeat(std::string_view unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

void CpApiTest::boot(config::AppConfig config) {
    log::set_filter("warn");
    // Set far above what a test sends, so that rapid calls are not turned away by the request
    // limit.
    config.rate_limit.api_requests_per_minute = 100000;
    // The secret is copied before config is moved into start(); after that move it could no longer
    // be relied on.
    jwt_ = {config.security.jwt_secret, std::string(infra::crypto::kJwtIssuer), 24};
    handle_.emplace(start(std::move(config)));
    client_.emplace(handle_->api_port());
}

void CpApiTest::shut_down() {
    client_.reset();
    if (handle_) {
        // The handle is taken out and the optional emptied before stop(), so a second shut_down(),
        // or one after a failed boot, finds nothing to stop.
        auto handle = std::move(*handle_);
        handle_.reset();
        stop(std::move(handle));
    }
}

HeaderList CpApiTest::auth(const std::string& role) {
    if (role == "none") return {};
    query([&](SQLite::Database& db) {
        db.exec("PRAGMA busy_timeout = 5000");
        velkora::test::store_token_account(db, "user-" + role, role + "1", role);
    });
    auto token = infra::crypto::create_token("user-" + role, role + "1", role, jwt_);
    EXPECT_TRUE(token.has_value());
    return {{"authorization", "Bearer " + token.value_or("")}};
}

HttpResponse CpApiTest::call(std::string_view method, std::string_view target, std::string body,
                             const std::string& role) {
    auto headers = auth(role);
    if (!body.empty()) headers.emplace_back("content-type", "application/json");
    return client_->request(method, target, std::move(body), headers);
}

Json CpApiTest::json(const HttpResponse& r) { return Json::parse(r.body, nullptr, false); }
Json CpApiTest::data(const HttpResponse& r) { return json(r)["data"]; }

std::string CpApiTest::error_body(std::string_view text) {
    return nlohmann::ordered_json{{"success", false}, {"data", nullptr}, {"error", text}}.dump();
}

void CpApiTest::sql(const std::string& statement) {
    query([&](SQLite::Database& db) {
        db.exec("PRAGMA busy_timeout = 5000");
        db.exec(statement);
    });
}

std::string CpApiTest::scalar(const std::string& statement) {
    return query([&](SQLite::Database& db) {
        db.exec("PRAGMA busy_timeout = 5000");
        SQLite::Statement st(db, statement);
        // A missing row and a NULL column give different texts, so an expected value cannot match
        // either by accident.
        if (!st.executeStep()) return std::string("<no row>");
        return st.getColumn(0).isNull() ? std::string("NULL") : st.getColumn(0).getString();
    });
}

std::optional<WsClient> CpApiTest::connect_station(const std::string& id, std::optional<std::string> authorization) {
    WsClientOptions options;
    options.port = handle_->ws_port();
    options.path = "/ocpp/" + id;
    options.subprotocols = {"ocpp1.6"};
    options.authorization = std::move(authorization);
    auto station = WsClient::connect(options);
    if (!station) return std::nullopt;
    return std::move(*station);
}

WsFrame CpApiTest::heartbeat(WsClient& station) { return station.call(R"([2,"hb-1","Heartbeat",{}])"); }

}  // namespace velkora::test::cpapi
