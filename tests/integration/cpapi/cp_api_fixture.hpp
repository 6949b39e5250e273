#pragma once
// The station, connector, id-tag and monitoring routes on the whole server half: a migrated temp
// database, the REST and OCPP ports on loopback, callers of each role, and stations that connect
// over a real WebSocket.
#include "infrastructure/crypto/jwt.hpp"
#include "integration/server/server_fixture.hpp"
#include "support/token_accounts.hpp"
#include "support/http_client.hpp"
#include "support/ws_client.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace velkora::test::cpapi {

using Json = nlohmann::ordered_json;  // member order is part of what is checked
using server::ServerHandle;
using server::test::ServerFixture;
using velkora::testing::WsClient;
using velkora::testing::WsClientOptions;
using velkora::testing::WsFrame;

class CpApiTest : public ServerFixture {
protected:
    void SetUp() override { boot(make_config()); }
    void TearDown() override { shut_down(); }

    void boot(config::AppConfig config) {
        log::set_filter("warn");
        config.rate_limit.api_requests_per_minute = 100000;
        jwt_ = {config.security.jwt_secret, std::string(infra::crypto::kJwtIssuer), 24};
        handle_.emplace(start(std::move(config)));
        client_.emplace(handle_->api_port());
    }
    void shut_down() {
        client_.reset();
        if (handle_) {
            auto handle = std::move(*handle_);
            handle_.reset();
            stop(std::move(handle));
        }
    }

    // A token of a caller with `role` ("admin", "operator", "viewer"); no header for "none".
    HeaderList auth(const std::string& role) {
        if (role == "none") return {};
        query([&](SQLite::Database& db) {
            db.exec("PRAGMA busy_timeout = 5000");
            velkora::test::store_token_account(db, "user-" + role, role + "1", role);
        });
        auto token = infra::crypto::create_token("user-" + role, role + "1", role, jwt_);
        EXPECT_TRUE(token.has_value());
        return {{"authorization", "Bearer " + token.value_or("")}};
    }

    // A request as `role`; a non-empty body goes as JSON.
    HttpResponse call(std::string_view method, std::string_view target, std::string body = {},
                      const std::string& role = "admin") {
        auto headers = auth(role);
        if (!body.empty()) headers.emplace_back("content-type", "application/json");
        return client_->request(method, target, std::move(body), headers);
    }
    HttpResponse get(std::string_view target, const std::string& role = "admin") { return call("GET", target, {}, role); }

    static Json json(const HttpResponse& r) { return Json::parse(r.body, nullptr, false); }
    static Json data(const HttpResponse& r) { return json(r)["data"]; }
    // The envelope of a failure: {"success":false,"data":null,"error":text}, exactly.
    static std::string error_body(std::string_view text) {
        return nlohmann::ordered_json{{"success", false}, {"data", nullptr}, {"error", text}}.dump();
    }

    // SQL straight on the database file, beside the server.
    void sql(const std::string& statement) {
        query([&](SQLite::Database& db) {
            db.exec("PRAGMA busy_timeout = 5000");
            db.exec(statement);
        });
    }
    std::string scalar(const std::string& statement) {
        return query([&](SQLite::Database& db) {
            db.exec("PRAGMA busy_timeout = 5000");
            SQLite::Statement st(db, statement);
            if (!st.executeStep()) return std::string("<no row>");
            return st.getColumn(0).isNull() ? std::string("NULL") : st.getColumn(0).getString();
        });
    }

    // A station of the given id; nullopt when the handshake itself failed.
    std::optional<WsClient> connect_station(const std::string& id, std::optional<std::string> authorization = {}) {
        WsClientOptions options;
        options.port = handle_->ws_port();
        options.path = "/ocpp/" + id;
        options.subprotocols = {"ocpp1.6"};
        options.authorization = std::move(authorization);
        auto station = WsClient::connect(options);
        if (!station) return std::nullopt;
        return std::move(*station);
    }
    // Admitted stations answer a Heartbeat, which also means the session is registered; refused
    // ones are closed with 1008.
    static WsFrame heartbeat(WsClient& station) { return station.call(R"([2,"hb-1","Heartbeat",{}])"); }

    std::optional<ServerHandle> handle_;
    std::optional<HttpClient> client_;
    infra::crypto::JwtConfig jwt_;
};

}  // namespace velkora::test::cpapi
