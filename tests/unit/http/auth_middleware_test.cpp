#include "interfaces/http/middleware/auth_middleware.hpp"
#include "infrastructure/crypto/api_key.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "shared/async/runtime.hpp"
#include "support/run_async.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace h = velkora::http;
namespace c = velkora::infra::crypto;
using namespace std::chrono_literals;

namespace {

class FakeAuthStore : public h::AuthStore {
public:
    std::map<std::string, h::ApiKeyRecord> keys_by_hash;
    std::map<std::string, h::UserRecord> users;
    bool fail = false;
    std::chrono::milliseconds touch_delay{0};

    boost::asio::awaitable<std::expected<std::optional<h::ApiKeyRecord>, std::string>> find_api_key_by_hash(
        std::string hash) override {
        if (fail) co_return std::unexpected("Database error: disk I/O error");
        auto it = keys_by_hash.find(hash);
        co_return it == keys_by_hash.end() ? std::nullopt : std::optional(it->second);
    }
    boost::asio::awaitable<std::expected<std::optional<h::UserRecord>, std::string>> find_user_by_id(std::string id) override {
        auto it = users.find(id);
        co_return it == users.end() ? std::nullopt : std::optional(it->second);
    }
    boost::asio::awaitable<void> touch_api_key(std::string id, std::chrono::system_clock::time_point) override {
        if (touch_delay.count() > 0) {
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, touch_delay);
            co_await timer.async_wait(boost::asio::use_awaitable);
        }
        std::lock_guard lock(mutex_);
        touched_.push_back(id);
        co_return;
    }
    std::vector<std::string> touched() const {
        std::lock_guard lock(mutex_);
        return touched_;
    }

    // Adds a key and returns its clear text.
    std::string add_key(std::string name, std::optional<std::string> owner, std::string scopes_json,
                        bool active = true, std::optional<std::chrono::system_clock::time_point> expires = {}) {
        auto generated = c::generate_api_key(name, owner, {});
        keys_by_hash[generated.info.key_hash] =
            h::ApiKeyRecord{generated.info.id, name, owner, std::move(scopes_json), active, expires};
        return generated.key;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> touched_;
};

const c::JwtConfig kJwt{"unit-secret", "velkora-csms", 24};

// A token of the account "jwt-{role}" (see SetUp) unless another subject is named.
std::string bearer(std::string_view role, std::int64_t exp_offset_seconds = 3600, std::string subject = {}) {
    if (subject.empty()) subject = "jwt-" + std::string(role);
    auto claims = c::TokenClaims::issue_now(subject, "alice", std::string(role), kJwt);
    claims.exp = claims.iat + exp_offset_seconds;
    return "Bearer " + *c::create_token(claims, kJwt);
}

// The admitted identity as JSON, so a case can compare it in one line.
h::Handler echo_user() {
    return [](h::Request& request) -> boost::asio::awaitable<h::Response> {
        const auto* user = h::authenticated_user(request);
        h::Json j = {{"user_id", user->user_id}, {"username", user->username}, {"role", user->role},
                     {"api_key_id", user->api_key_id ? h::Json(*user->api_key_id) : h::Json(nullptr)}};
        co_return h::json_response(200, j);
    };
}

class AuthMiddlewareTest : public ::testing::Test {
protected:
    void SetUp() override {
        store->users["owner-op"] = {"owner-op", "olga", "operator", true};
        store->users["owner-admin"] = {"owner-admin", "adam", "admin", true};
        store->users["owner-viewer"] = {"owner-viewer", "vera", "viewer", true};
        store->users["owner-inactive"] = {"owner-inactive", "ivan", "admin", false};
        for (const auto* role : {"admin", "operator", "viewer"})
            store->users[std::string("jwt-") + role] = {std::string("jwt-") + role, "alice", role, true};
    }

    // The route names `route_scope` as a router would; none when it is absent.
    h::Response call(std::string method, h::Headers headers, h::RolePolicy policy = h::RolePolicy::viewer_read_only,
                     std::optional<h::RouteScope> route_scope = h::scope::own_account) {
        h::Handler handler = h::wrap(h::auth_middleware({kJwt, store, tasks}, policy), echo_user());
        h::Request request;
        request.method = std::move(method);
        request.target = "/api/v1/things";
        request.headers = std::move(headers);
        if (route_scope) request.extensions.insert(*route_scope);
        return velkora::test::run_async(runtime.executor(), handler(request));
    }
    h::Response call_with(std::string method, std::string_view header, std::string value) {
        h::Headers headers;
        headers.add(header, value);
        return call(std::move(method), std::move(headers));
    }

    velkora::shared::Runtime runtime{1};
    velkora::shared::TaskGroup tasks;
    std::shared_ptr<FakeAuthStore> store = std::make_shared<FakeAuthStore>();
};

std::string error_body(std::string_view text) {
    return R"({"error":")" + std::string(text) + R"(","success":false})";
}

}  // namespace

TEST_F(AuthMiddlewareTest, RefusalsCarryTheExactBodies) {
    auto key = store->add_key("ci bot", "owner-op", R"(["read"])");
    auto now = std::chrono::system_clock::now();
    auto deactivated = store->add_key("old", "owner-op", "[]", false);
    auto expired = store->add_key("expired", "owner-op", "[]", true, now - 1s);
    auto orphan = store->add_key("orphan", std::nullopt, R"(["admin"])");
    auto of_deleted_user = store->add_key("gone", "user-deleted", "[]");
    auto of_inactive_user = store->add_key("inactive", "owner-inactive", "[]");

    struct Case {
        std::string name;
        std::string header;  // empty: no header at all
        std::string value;
        unsigned status;
        std::string text;
    };
    std::vector<Case> cases{
        {"no header", "", "", 401, "Missing authentication token"},
        {"non-ascii value", "Authorization", "Bearer \xC3\xA9t\xC3\xA9", 401, "Missing authentication token"},
        {"empty value", "Authorization", "", 401, "Invalid authentication token"},
        {"six characters", "Authorization", "abcdef", 401, "Invalid authentication token"},
        {"basic scheme", "Authorization", "Basic dXNlcjpwYXNz", 401, "Invalid authentication token"},
        {"lower-case scheme", "Authorization", "b" + bearer("admin").substr(1), 401, "Invalid authentication token"},
        {"two spaces", "Authorization", "Bearer  " + bearer("admin").substr(7), 401, "Invalid authentication token"},
        {"bearer only", "Authorization", "Bearer ", 401, "Invalid authentication token"},
        {"bad bearer", "Authorization", "Bearer not-a-jwt", 401, "Invalid authentication token"},
        {"expired in leeway", "Authorization", bearer("admin", -30), 401, "Token has expired"},
        {"expired long ago", "Authorization", bearer("admin", -120), 401, "Invalid authentication token"},
        {"api key behind bearer", "Authorization", "Bearer " + key, 401, "Invalid authentication token"},
        {"api key with trailing space", "Authorization", key + " ", 401, "Invalid API key"},
        {"prefix alone", "Authorization", "vkocpp_", 401, "Invalid API key"},
        {"unknown key", "X-API-Key", "vkocpp_0000", 401, "Invalid API key"},
        {"not a key in X-API-Key", "X-API-Key", "hello", 401, "Invalid API key"},
        {"deactivated key", "Authorization", deactivated, 401, "Invalid API key"},
        {"expired key", "Authorization", expired, 401, "Invalid API key"},
        {"key without owner", "Authorization", orphan, 401, "Invalid API key"},
        {"key of deleted user", "Authorization", of_deleted_user, 401, "Invalid API key"},
        {"key of inactive user", "X-API-Key", of_inactive_user, 401, "Invalid API key"},
        {"jwt of deleted user", "Authorization", bearer("admin", 3600, "user-deleted"), 401,
         "Invalid authentication token"},
        {"jwt of inactive user", "Authorization", bearer("admin", 3600, "owner-inactive"), 401,
         "Invalid authentication token"},
    };
    for (auto& tc : cases) {
        h::Headers headers;
        if (!tc.header.empty()) headers.add(tc.header, tc.value);
        auto res = call("GET", headers);
        EXPECT_EQ(res.status, tc.status) << tc.name;
        EXPECT_EQ(res.body, error_body(tc.text)) << tc.name;
        EXPECT_EQ(res.headers.get("content-type"), "application/json") << tc.name;
        EXPECT_FALSE(res.headers.contains("www-authenticate")) << tc.name;
    }
    EXPECT_TRUE(store->touched().empty());
}

TEST_F(AuthMiddlewareTest, StoreFailureRefusesTheKey) {
    auto key = store->add_key("ci", "owner-op", "[]");
    store->fail = true;
    EXPECT_EQ(call_with("GET", "Authorization", key).body, error_body("Invalid API key"));
}

TEST_F(AuthMiddlewareTest, AdmittedCallersAndTheirRoles) {
    struct Case {
        std::string name;
        std::string header;
        std::string value;
        std::string user_id;
        std::string username;
        std::string role;
        bool via_key;
    };
    std::vector<Case> cases{
        {"jwt", "Authorization", bearer("operator"), "jwt-operator", "alice", "operator", false},
        {"jwt of a demoted account", "Authorization", bearer("admin", 3600, "owner-viewer"), "owner-viewer", "vera",
         "viewer", false},
        {"jwt of a promoted account", "Authorization", bearer("viewer", 3600, "owner-admin"), "owner-admin", "adam",
         "admin", false},
        {"key in Authorization", "Authorization", store->add_key("ci bot", "owner-op", R"(["read"])"), "owner-op", "ci bot",
         "operator", true},
        {"key in X-API-Key", "X-API-Key", store->add_key("ci bot", "owner-op", "[]"), "owner-op", "ci bot", "operator", true},
        {"admin scope, admin owner", "Authorization", store->add_key("ops", "owner-admin", R"(["admin"])"), "owner-admin",
         "ops", "admin", true},
        {"admin scope capped by operator owner", "Authorization", store->add_key("ops", "owner-op", R"(["admin"])"),
         "owner-op", "ops", "operator", true},
        {"scopes match exactly", "Authorization", store->add_key("s", "owner-admin", R"(["superadmin","admin:write"])"),
         "owner-admin", "s", "operator", true},
        {"capital Admin", "Authorization", store->add_key("s", "owner-admin", R"(["Admin"])"), "owner-admin", "s",
         "operator", true},
        {"scopes not JSON", "Authorization", store->add_key("s", "owner-admin", "admin"), "owner-admin", "s", "operator",
         true},
        {"viewer owner caps to viewer", "Authorization", store->add_key("v", "owner-viewer", R"(["admin"])"),
         "owner-viewer", "v", "viewer", true},
    };
    // A token whose exp is this very second is still good. The clock may tick between issuing and
    // checking (then it has expired, rightly): only then is the case tried again.
    for (int attempt = 0;; ++attempt) {
        const auto issued = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        auto res = call_with("GET", "Authorization", bearer("admin", 0));
        const bool ticked = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) != issued;
        if (res.status != 200u && ticked && attempt < 5) continue;
        ASSERT_EQ(res.status, 200u) << "jwt expiring this second: " << res.body;
        EXPECT_EQ(nlohmann::json::parse(res.body)["user_id"], "jwt-admin");
        break;
    }
    for (auto& tc : cases) {
        auto res = call_with("GET", tc.header, tc.value);
        ASSERT_EQ(res.status, 200u) << tc.name << ": " << res.body;
        auto j = nlohmann::json::parse(res.body);
        EXPECT_EQ(j["user_id"], tc.user_id) << tc.name;
        EXPECT_EQ(j["username"], tc.username) << tc.name;
        EXPECT_EQ(j["role"], tc.role) << tc.name;
        EXPECT_EQ(!j["api_key_id"].is_null(), tc.via_key) << tc.name;
    }
    // Every admitted key request stamps its key in the background.
    for (int i = 0; i < 200 && store->touched().size() < 8; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(store->touched().size(), 8u);
}

TEST_F(AuthMiddlewareTest, ViewersAreReadOnly) {
    auto viewer_key = store->add_key("v", "owner-viewer", "[]");
    EXPECT_EQ(call_with("GET", "Authorization", bearer("viewer")).status, 200u);
    for (std::string method : {"POST", "PUT", "DELETE", "PATCH"}) {
        auto res = call_with(method, "Authorization", bearer("viewer"));
        EXPECT_EQ(res.status, 403u) << method;
        EXPECT_EQ(res.body, error_body("Insufficient permissions")) << method;
        EXPECT_EQ(call_with(method, "Authorization", viewer_key).status, 403u) << method;
        EXPECT_EQ(call_with(method, "Authorization", bearer("operator")).status, 200u) << method;
    }
    h::Headers headers;
    headers.add("Authorization", bearer("viewer"));
    EXPECT_EQ(call("PUT", headers, h::RolePolicy::any_role).status, 200u);
}

// A key limited by scopes calls only routes whose scope it holds; write grants read of the same
// resource, "admin" grants all, an empty list is not limited, and neither is a JWT.
TEST_F(AuthMiddlewareTest, ScopedKeysCallOnlyTheRoutesTheirScopesName) {
    struct Case {
        std::string key_scopes;
        std::optional<h::RouteScope> route;
        unsigned status;
    };
    const Case cases[] = {
        {R"(["transactions:read"])", h::scope::transactions_read, 200},
        {R"(["transactions:read"])", h::scope::transactions_write, 403},
        {R"(["transactions:read"])", h::scope::charge_points_read, 403},
        {R"(["transactions:write"])", h::scope::transactions_read, 200},
        {R"(["transactions:write"])", h::scope::transactions_write, 200},
        {R"(["transactions:write"])", h::scope::id_tags_read, 403},
        {R"(["analytics:read","id_tags:write"])", h::scope::id_tags_write, 200},
        {R"(["analytics:read","id_tags:write"])", h::scope::analytics_read, 200},
        {R"(["analytics:read","id_tags:write"])", h::scope::api_keys_read, 403},
        {R"(["configuration:read"])", h::scope::admin, 403},
        {R"(["admin"])", h::scope::admin, 200},
        {R"(["admin"])", h::scope::configuration_write, 200},
        {R"(["Admin"])", h::scope::configuration_read, 403},
        {R"(["charge_points"])", h::scope::charge_points_read, 403},
        {R"(["charge_points:read "])", h::scope::charge_points_read, 403},
        {R"(["charge_points:write"])", h::RouteScope{"charge_points:writer"}, 403},
        {R"(["transactions:read"])", h::scope::own_account, 200},
        {R"(["transactions:read"])", std::nullopt, 403},  // a route that names no scope
        {"[]", h::scope::configuration_write, 200},
        {"[]", h::scope::admin, 200},  // the role, not the scope, limits it then
        {"[]", std::nullopt, 200},
        {"not json", h::scope::api_keys_write, 200},
    };
    for (const auto& c : cases) {
        const std::string what = c.key_scopes + " on " + (c.route ? std::string(c.route->name) : "<none>");
        h::Headers headers;
        headers.add("X-API-Key", store->add_key("k", "owner-admin", c.key_scopes));
        auto res = call("POST", std::move(headers), h::RolePolicy::viewer_read_only, c.route);
        EXPECT_EQ(res.status, c.status) << what << ": " << res.body;
        if (c.status == 403) {
            EXPECT_EQ(res.body, error_body("Insufficient permissions")) << what;
        }
    }
    for (auto route : {std::optional<h::RouteScope>(h::scope::admin), std::optional<h::RouteScope>()}) {
        h::Headers headers;
        headers.add("Authorization", bearer("operator"));
        EXPECT_EQ(call("POST", std::move(headers), h::RolePolicy::viewer_read_only, route).status, 200u);
    }
}

// A token with a generation lives exactly while the account's generation is the same; one without
// (issued before generations existed) is judged by the second of the last change, as before.
TEST_F(AuthMiddlewareTest, ATokenIsJudgedByItsGenerationWhenItCarriesOne) {
    const auto now = std::chrono::system_clock::now();
    const auto this_second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
    auto& account = store->users["jwt-operator"];
    account.credentials_generation = 3;
    account.credentials_changed_at = now;
    auto token = [&](std::optional<std::int64_t> gen, std::int64_t iat) {
        auto claims = c::TokenClaims::issue_now("jwt-operator", "alice", "operator", kJwt, gen);
        claims.iat = iat;
        return "Bearer " + *c::create_token(claims, kJwt);
    };
    struct Case {
        const char* name;
        std::optional<std::int64_t> gen;
        std::int64_t iat;
        unsigned status;
    };
    for (const auto& tc : std::vector<Case>{{"current generation, same second", 3, this_second, 200},
                                            {"current generation, issued earlier", 3, this_second - 100, 200},
                                            {"older generation, same second", 2, this_second, 401},
                                            {"newer generation", 4, this_second, 401},
                                            {"no generation, same second", std::nullopt, this_second, 200},
                                            {"no generation, earlier second", std::nullopt, this_second - 1, 401}}) {
        auto r = call_with("GET", "authorization", token(tc.gen, tc.iat));
        EXPECT_EQ(r.status, tc.status) << tc.name;
    }
}

TEST(AuthErrors, TableAndRoleRestriction) {
    struct Case { h::AuthError error; unsigned status; std::string text; };
    std::vector<Case> cases{
        {h::AuthError::missing_token, 401, "Missing authentication token"},
        {h::AuthError::invalid_token, 401, "Invalid authentication token"},
        {h::AuthError::token_expired, 401, "Token has expired"},
        {h::AuthError::insufficient_permissions, 403, "Insufficient permissions"},
        {h::AuthError::invalid_credentials, 401, "Invalid credentials"},
        {h::AuthError::user_not_found, 404, "User not found"},
        {h::AuthError::invalid_api_key, 401, "Invalid API key"},
    };
    for (auto& tc : cases) {
        auto res = h::auth_error_response(tc.error);
        EXPECT_EQ(res.status, tc.status);
        EXPECT_EQ(res.body, error_body(tc.text));
    }
    h::Request request;
    request.extensions.insert(h::AuthenticatedUser{"u", "n", "operator", std::nullopt});
    EXPECT_FALSE(h::require_role(request, {"admin", "operator"}));
    auto refused = h::require_role(request, {"admin"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403u);
    EXPECT_EQ(h::require_role(h::Request{}, {"admin"})->status, 401u);
}

// The last-used stamp is written after the answer; a stop must be able to wait for it.
TEST_F(AuthMiddlewareTest, LastUsedUpdateIsCountedUntilItEnds) {
    store->touch_delay = 200ms;
    auto key = store->add_key("ci bot", "owner-op", R"(["read"])");
    EXPECT_EQ(call_with("GET", "Authorization", key).status, 200);
    EXPECT_EQ(tasks.running(), 1u);
    auto idle = velkora::test::run_async(runtime.executor(), tasks.wait_idle(5000ms));
    EXPECT_TRUE(idle);
    EXPECT_EQ(store->touched().size(), 1u);
}
