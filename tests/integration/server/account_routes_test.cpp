/*
 * Starts a server that allows three login attempts a minute and uses the account routes as the
 * configured administrator until the limit refuses a login. The log is captured from before the
 * start, so the order of the startup lines can be compared as well. The requests must keep their
 * order, as earlier ones use up the limit.
 */
#include "support/server_fixture.hpp"

#include "support/http_client.hpp"

#include <nlohmann/json.hpp>

namespace velkora::server::test {
namespace {

using Json = nlohmann::json;
using velkora::test::HttpClient;

// Gives the index of the first match, or npos, the largest value, when there is none.
std::size_t first_line(const log::Capture& capture, std::string_view prefix) {
    auto records = capture.records();
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].message.starts_with(prefix)) return i;
    return std::string::npos;
}

TEST_F(ServerFixture, TheDefaultAdministratorLogsInAndManagesAccountsBehindTheLoginLimit) {
    auto config = make_config();
    config.rate_limit.login_attempts_per_minute = 3;
    log::Capture capture;
    auto handle = start(config);

    const auto cors = first_line(capture, "⚠️  CORS: allowing ANY origin");
    const auto api = first_line(capture, "🛡️  Rate limit (API): 100 req/min per IP");
    const auto login = first_line(capture, "🛡️  Rate limit (login): 3 req/min per IP");
    // A missing cors or api line would fail the comparisons below, since npos is less than
    // nothing. A missing login line would pass them, so it is checked here.
    ASSERT_NE(login, std::string::npos);
    EXPECT_LT(cors, api);
    EXPECT_LT(api, login);

    HttpClient client(handle.api_port());
    const auto credentials = Json{{"username", config.admin.email}, {"password", config.admin.password}}.dump();
    auto logged_in = client.post_json("/api/v1/auth/login", credentials);
    ASSERT_EQ(logged_in.status, 200u) << logged_in.body;
    const velkora::test::HeaderList auth{
        {"authorization", "Bearer " + Json::parse(logged_in.body)["data"]["token"].get<std::string>()}};

    EXPECT_EQ(Json::parse(client.get("/api/v1/auth/me", auth).body)["data"]["role"], "admin");
    EXPECT_EQ(Json::parse(client.get("/api/v1/users", auth).body)["total"], 1);
    EXPECT_EQ(client.get("/api/v1/api-keys", auth).status, 200u);
    EXPECT_EQ(client.get("/api/v1/users").status, 401u);

    // The first login, this register and the empty login make three attempts, refused bodies
    // included, so the fourth gets 429 despite correct credentials.
    EXPECT_EQ(client.post_json("/api/v1/auth/register", "{}").status, 422u);
    EXPECT_EQ(client.post_json("/api/v1/auth/login", "{}").status, 422u);
    EXPECT_EQ(client.post_json("/api/v1/auth/login", credentials).status, 429u);
    stop(std::move(handle));
}

}  // namespace
}  // namespace velkora::server::test
