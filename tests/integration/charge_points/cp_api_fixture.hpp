#pragma once
// The station, connector, id-tag and monitoring routes on the whole server half: a migrated temp
// database, the REST and OCPP ports on loopback, callers of each role, and stations that connect
// over a real WebSocket.
#include "infrastructure/crypto/jwt.hpp"
#include "support/http_client.hpp"
#include "support/server_fixture.hpp"
#include "support/ws_client.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velkora::test::cpapi {

using Json = nlohmann::ordered_json;  // member order is part of what is checked
using server::ServerHandle;
using server::test::ServerFixture;
using velkora::testing::WsClient;
using velkora::testing::WsClientOptions;
using velkora::testing::WsFrame;

// `unit` written `n` times.
std::string repeat(std::string_view unit, int n);

class CpApiTest : public ServerFixture {
protected:
    void SetUp() override { boot(make_config()); }
    void TearDown() override { shut_down(); }

    void boot(config::AppConfig config);
    void shut_down();

    // A token of a caller with `role` ("admin", "operator", "viewer"); no header for "none".
    HeaderList auth(const std::string& role);

    // A request as `role`; a non-empty body goes as JSON.
    HttpResponse call(std::string_view method, std::string_view target, std::string body = {},
                      const std::string& role = "admin");
    HttpResponse get(std::string_view target, const std::string& role = "admin") { return call("GET", target, {}, role); }

    static Json json(const HttpResponse& r);
    static Json data(const HttpResponse& r);
    // The envelope of a failure: {"success":false,"data":null,"error":text}, exactly.
    static std::string error_body(std::string_view text);

    // SQL straight on the database file, beside the server.
    void sql(const std::string& statement);
    std::string scalar(const std::string& statement);

    // A station of the given id; nullopt when the handshake itself failed.
    std::optional<WsClient> connect_station(const std::string& id, std::optional<std::string> authorization = {});
    // Admitted stations answer a Heartbeat, which also means the session is registered; refused
    // ones are closed with 1008.
    static WsFrame heartbeat(WsClient& station);

    std::optional<ServerHandle> handle_;
    std::optional<HttpClient> client_;
    infra::crypto::JwtConfig jwt_;
};

}  // namespace velkora::test::cpapi
