// A token ends with what it stood for: it is not taken before its time, nor after its account's
// password changed or the account was disabled; and the built-in administrator password is
// warned about only while it is still the stored one.
#include "support/server_fixture.hpp"

#include "support/http_client.hpp"
#include "support/jwt_forge.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace velkora::server::test {
namespace {

using Json = nlohmann::json;
using velkora::test::HeaderList;
using velkora::test::HttpClient;

std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class TokenLifetime : public ServerFixture {
protected:
    // A token signed with the server's secret for `user_id`, issued at `iat`, with `nbf` and the
    // credentials generation `gen` when given.
    std::string token_for(const std::string& user_id, std::int64_t iat, std::optional<std::int64_t> nbf = std::nullopt,
                          std::optional<std::int64_t> gen = std::nullopt) {
        Json claims = {{"sub", user_id}, {"username", "x"}, {"role", "admin"},
                       {"exp", now_s() + 3600}, {"iat", iat}, {"iss", "velkora-csms"}};
        if (nbf) claims["nbf"] = *nbf;
        if (gen) claims["gen"] = *gen;
        return velkora::test::forge_token(velkora::test::kHs256Header, claims.dump(),
                                          handle_->config().security.jwt_secret);
    }
    static HeaderList bearer(const std::string& token) { return {{"authorization", "Bearer " + token}}; }

    std::optional<std::string> login(HttpClient& client, const std::string& name, const std::string& password) {
        auto r = client.post_json("/api/v1/auth/login", Json{{"username", name}, {"password", password}}.dump());
        if (r.status != 200) return std::nullopt;
        return Json::parse(r.body)["data"]["token"].get<std::string>();
    }
    unsigned me(HttpClient& client, const HeaderList& auth) { return client.get("/api/v1/auth/me", auth).status; }

    void SetUp() override { handle_ = start(); }
    void TearDown() override {
        if (handle_) stop(std::move(*handle_));
    }
    std::optional<ServerHandle> handle_;
};

TEST_F(TokenLifetime, ATokenIsRefusedBeforeItsTime) {
    HttpClient client(handle_->api_port());
    const auto& admin = handle_->config().admin;
    auto token = login(client, admin.username, admin.password);
    ASSERT_TRUE(token);
    const std::string id = Json::parse(client.get("/api/v1/auth/me", bearer(*token)).body)["data"]["id"];

    struct Case {
        const char* name;
        std::int64_t iat;
        std::optional<std::int64_t> nbf;
        unsigned status;
    };
    const std::int64_t now = now_s();
    for (const auto& c : std::vector<Case>{{"now", now, std::nullopt, 200},
                                           {"within a minute", now + 30, now + 30, 200},
                                           {"nbf a year ahead", now, now + 365 * 86400, 401},
                                           {"nbf past the leeway", now, now + 120, 401},
                                           {"iat a year ahead", now + 365 * 86400, std::nullopt, 401},
                                           {"iat past the leeway", now + 120, std::nullopt, 401}}) {
        auto r = client.get("/api/v1/auth/me", bearer(token_for(id, c.iat, c.nbf)));
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        if (c.status == 401) {
            EXPECT_EQ(Json::parse(r.body)["error"], "Invalid authentication token") << c.name;
        }
    }
}

// Tokens issued before a password change stop working; a sign-in right after it works, and so do
// the account's API keys (they have rules of their own).
TEST_F(TokenLifetime, APasswordChangeEndsTheTokensIssuedBefore) {
    HttpClient client(handle_->api_port());
    const auto& admin = handle_->config().admin;
    auto token = login(client, admin.username, admin.password);
    ASSERT_TRUE(token);
    const std::string id = Json::parse(client.get("/api/v1/auth/me", bearer(*token)).body)["data"]["id"];
    const auto earlier = bearer(token_for(id, now_s() - 10));
    auto key = client.post_json("/api/v1/api-keys", R"({"name":"before the change","scopes":[]})", bearer(*token));
    ASSERT_EQ(key.status, 201u) << key.body;
    const HeaderList key_auth{{"x-api-key", Json::parse(key.body)["data"]["key"].get<std::string>()}};
    EXPECT_EQ(me(client, earlier), 200u);

    auto changed = client.put_json("/api/v1/auth/change-password",
                                   Json{{"current_password", admin.password}, {"new_password", "a-new-secret"}}.dump(),
                                   bearer(*token));
    ASSERT_EQ(changed.status, 200u) << changed.body;
    auto refused = client.get("/api/v1/auth/me", earlier);
    EXPECT_EQ(refused.status, 401u);
    EXPECT_EQ(Json::parse(refused.body)["error"], "Invalid authentication token");
    auto fresh = login(client, admin.username, "a-new-secret");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(me(client, bearer(*fresh)), 200u);
    EXPECT_EQ(me(client, key_auth), 200u);
}

// A token that carries the account's generation ends with the next change whatever its `iat` says
// (even the change's own second or later); one without (issued before tokens carried it) is judged
// by the second, as it always was.
TEST_F(TokenLifetime, TheGenerationEndsATokenIssuedInTheSecondOfTheChange) {
    HttpClient client(handle_->api_port());
    const auto& admin = handle_->config().admin;
    auto token = login(client, admin.username, admin.password);
    ASSERT_TRUE(token);
    const std::string id = Json::parse(client.get("/api/v1/auth/me", bearer(*token)).body)["data"]["id"];

    // Issued by the clock after the change below (within the leeway): only the generation tells.
    const std::int64_t iat = now_s() + 30;
    const auto with_generation = bearer(token_for(id, iat, std::nullopt, 0));
    const auto without_generation = bearer(token_for(id, iat));
    EXPECT_EQ(me(client, with_generation), 200u);
    EXPECT_EQ(me(client, bearer(token_for(id, iat, std::nullopt, 1))), 401u);

    auto changed = client.put_json("/api/v1/auth/change-password",
                                   Json{{"current_password", admin.password}, {"new_password", "a-new-secret"}}.dump(),
                                   bearer(*token));
    ASSERT_EQ(changed.status, 200u) << changed.body;
    EXPECT_EQ(me(client, with_generation), 401u);
    EXPECT_EQ(me(client, bearer(*token)), 401u);
    EXPECT_EQ(me(client, without_generation), 200u);
    EXPECT_EQ(me(client, bearer(token_for(id, iat, std::nullopt, 1))), 200u);
    auto fresh = login(client, admin.username, "a-new-secret");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(me(client, bearer(*fresh)), 200u);
}

// Disabling an account ends its tokens for good: enabled again, it needs a new sign-in.
TEST_F(TokenLifetime, DisablingAnAccountEndsTheTokensIssuedBefore) {
    HttpClient client(handle_->api_port());
    const auto& admin = handle_->config().admin;
    auto admin_token = login(client, admin.username, admin.password);
    ASSERT_TRUE(admin_token);
    const auto as_admin = bearer(*admin_token);
    auto created = client.post_json(
        "/api/v1/users",
        R"({"username":"operator1","email":"operator1@example.com","password":"secret-pass","role":"operator"})",
        as_admin);
    ASSERT_EQ(created.status, 201u) << created.body;
    const std::string id = Json::parse(created.body)["data"]["id"];
    const auto earlier = bearer(token_for(id, now_s() - 10));
    EXPECT_EQ(me(client, earlier), 200u);

    EXPECT_EQ(client.put_json("/api/v1/users/" + id, R"({"is_active":false})", as_admin).status, 200u);
    EXPECT_EQ(me(client, earlier), 401u);
    EXPECT_FALSE(login(client, "operator1", "secret-pass"));
    EXPECT_EQ(client.put_json("/api/v1/users/" + id, R"({"is_active":true})", as_admin).status, 200u);
    EXPECT_EQ(me(client, earlier), 401u);
    // Other changes of the account leave its tokens alone.
    EXPECT_EQ(client.put_json("/api/v1/users/" + id, R"({"email":"op1@example.com"})", as_admin).status, 200u);
    auto fresh = login(client, "operator1", "secret-pass");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(me(client, bearer(*fresh)), 200u);
    EXPECT_EQ(client.put_json("/api/v1/users/" + id, R"({"role":"viewer"})", as_admin).status, 200u);
    EXPECT_EQ(me(client, bearer(*fresh)), 200u);
}

// The warning follows the stored password: it is logged at each start while the administrator
// still has the built-in one, and no more once it was changed (whatever the configuration says).
TEST_F(ServerFixture, TheBuiltInAdministratorPasswordIsWarnedAboutOnlyWhileStored) {
    constexpr std::string_view kWarning = "Built-in administrator password in use";
    const auto config = make_config();
    ASSERT_EQ(config.admin.password, config::kBuiltinAdminPassword);
    const auto start_warns = [&] {
        log::Capture capture;
        auto handle = start(config);
        const bool warned = capture.contains(log::Level::warn, kWarning);
        return std::pair{warned, std::move(handle)};
    };

    auto [first, handle] = start_warns();
    EXPECT_TRUE(first);
    stop(std::move(handle));
    auto [second, again] = start_warns();
    EXPECT_TRUE(second);
    {
        HttpClient client(again.api_port());
        auto logged_in = client.post_json(
            "/api/v1/auth/login", Json{{"username", config.admin.username}, {"password", config.admin.password}}.dump());
        ASSERT_EQ(logged_in.status, 200u);
        const auto auth = HeaderList{{"authorization", "Bearer " + Json::parse(logged_in.body)["data"]["token"].get<std::string>()}};
        auto changed = client.put_json(
            "/api/v1/auth/change-password",
            Json{{"current_password", config.admin.password}, {"new_password", "a-better-secret"}}.dump(), auth);
        ASSERT_EQ(changed.status, 200u) << changed.body;
    }
    stop(std::move(again));
    auto [third, last] = start_warns();
    EXPECT_FALSE(third);
    stop(std::move(last));
}

// A first start with a password of one's own warns of nothing.
TEST_F(ServerFixture, AnAdministratorMadeWithAnOwnPasswordIsNotWarnedAbout) {
    auto config = make_config();
    config.admin.password = "an-own-secret";
    log::Capture capture;
    auto handle = start(config);
    EXPECT_FALSE(capture.contains(log::Level::warn, "Built-in administrator password in use"));
    stop(std::move(handle));
}

}  // namespace
}  // namespace velkora::server::test
