// API-key scopes on the whole server: every /api/v1 route against keys of each kind of scope list,
// over real HTTP. A refusal is exactly the 403 "Insufficient permissions"; an admission is any
// other answer of the route itself (the bodies here are empty, so most routes refuse them).
#include "cp_api_fixture.hpp"

#include "interfaces/http/router/api_routes.hpp"

#include <deque>
#include <map>
#include <set>

namespace velkora::test::cpapi {
namespace {

struct ScopedRoute {
    std::string_view method;
    std::string_view route;   // as documented
    std::string_view target;  // a concrete request of it
    std::string_view scope;   // what a key needs; "" = any key, "admin" = an admin key, "user" = no key
};

// A concrete value for each placeholder of a route's path.
const std::map<std::string_view, std::string_view> kSampleValues = {
    {"charge_point_id", "NOCP"}, {"id", "999"},           {"id_tag", "NOTAG"},
    {"connector_id", "1"},       {"reservation_id", "999"}, {"transaction_id", "999"},
};

std::string concrete(std::string_view route) {
    std::string out;
    for (std::size_t at = 0; at < route.size();) {
        auto open = route.find('{', at);
        out.append(route.substr(at, open - at));
        if (open == std::string_view::npos) break;
        auto close = route.find('}', open);
        auto value = kSampleValues.find(route.substr(open + 1, close - open - 1));
        EXPECT_NE(value, kSampleValues.end()) << "no sample value for " << route;
        if (value != kSampleValues.end()) out.append(value->second);
        at = close + 1;
    }
    return out;
}

// Every declared route that asks for credentials.
std::vector<ScopedRoute> scoped_routes() {
    std::vector<ScopedRoute> out;
    static std::deque<std::string> targets;  // the rows' targets live as long as the rows
    for (const auto& r : http::api_routes()) {
        if (r.access == http::Access::open || r.access == http::Access::login_limited) continue;
        EXPECT_TRUE(r.scope.has_value()) << r.method << " " << r.path << " names no scope";
        std::string_view needed = r.scope ? r.scope->name : std::string_view("?");
        if (r.access == http::Access::password_change) needed = "user";
        targets.push_back(concrete(r.path));
        out.push_back({r.method, r.path, targets.back(), needed});
    }
    return out;
}

const std::vector<ScopedRoute> kScopedRoutes = scoped_routes();

// The scope each route needs by the rule of docs/development.md: the resource its path belongs to
// (station commands and reservations count as charge points, a transaction-status query as
// transactions, configuration keys, device model, reports, monitors, profiles, firmware,
// diagnostics and local lists as configuration, the live-events socket as monitoring), ":read"
// for GET and for the station queries that change nothing, else ":write"; /users needs "admin",
// the caller's own record any key, a password change no key at all.
std::string rule_scope(std::string_view method, std::string_view path) {
    if (path.starts_with("/api/v1/users")) return "admin";
    if (path == "/api/v1/auth/me") return "";
    if (path == "/api/v1/auth/change-password") return "user";
    std::string resource = "charge_points";
    std::string_view station_part;
    if (path.starts_with("/api/v1/api-keys")) resource = "api_keys";
    else if (path.starts_with("/api/v1/id-tags")) resource = "id_tags";
    else if (path.starts_with("/api/v1/monitoring") || path.starts_with("/api/v1/notifications")) resource = "monitoring";
    else if (path.starts_with("/api/v1/analytics")) resource = "analytics";
    else if (path.starts_with("/api/v1/transactions")) resource = "transactions";
    else if (constexpr std::string_view station = "/api/v1/charge-points/{charge_point_id}/"; path.starts_with(station)) {
        station_part = path.substr(station.size());
        const auto first = station_part.substr(0, station_part.find('/'));
        const std::set<std::string_view> configuration = {
            "configuration", "variables",          "report",   "monitoring",  "charging-profile", "charging-profiles",
            "composite-schedule", "firmware", "diagnostics", "local-list", "local-list-version"};
        if (first == "transactions" || first == "transaction-status") resource = "transactions";
        else if (configuration.contains(first)) resource = "configuration";
    }
    const std::set<std::string_view> station_queries = {"transaction-status", "variables/get", "report",
                                                        "charging-profiles/request", "composite-schedule"};
    const bool reads = method == "GET" || (method == "POST" && station_queries.contains(station_part));
    return resource + (reads ? ":read" : ":write");
}

TEST(ApiKeyScopeRule, EveryDeclaredRouteNeedsTheScopeTheRuleGivesIt) {
    ASSERT_GE(kScopedRoutes.size(), 80u);
    for (const auto& row : kScopedRoutes)
        EXPECT_EQ(row.scope, rule_scope(row.method, row.route)) << row.method << " " << row.route;
}

constexpr std::string_view kRefused = R"({"error":"Insufficient permissions","success":false})";

class ApiKeyScopesTest : public CpApiTest {
protected:
    // A key of the administrator "user-admin" with exactly `scopes`, made once per list.
    const std::string& key(const Json& scopes) {
        auto& made = keys_[scopes.dump()];
        if (made.empty()) {
            auto r = call("POST", "/api/v1/api-keys", Json{{"name", "scoped"}, {"scopes", scopes}}.dump());
            EXPECT_EQ(r.status, 201u) << r.body;
            made = data(r)["key"].get<std::string>();
        }
        return made;
    }

    HttpResponse as_key(const ScopedRoute& row, const Json& scopes) {
        return client_->request(row.method, row.target, "", {{"x-api-key", key(scopes)}});
    }

    std::map<std::string, std::string> keys_;
};

std::string resource_of(std::string_view scope) { return std::string(scope.substr(0, scope.find(':'))); }

TEST_F(ApiKeyScopesTest, EachRouteAdmitsTheKeysHoldingItsScopeAndRefusesTheRest) {
    const std::vector<std::string> resources = {"charge_points", "transactions", "id_tags",  "analytics",
                                                "monitoring",    "configuration", "api_keys"};
    std::size_t refusals = 0;
    std::size_t admissions = 0;
    for (const auto& row : kScopedRoutes) {
        const std::string what = std::string(row.method) + " " + std::string(row.target);
        auto admitted = [&](const Json& scopes) {
            auto r = as_key(row, scopes);
            EXPECT_NE(r.status, 403u) << what << " with " << scopes.dump() << ": " << r.body;
            EXPECT_NE(r.status, 401u) << what << " with " << scopes.dump() << ": " << r.body;
            // The router's own 404 and 405 carry no body: the row names a route that is not routed.
            EXPECT_FALSE((r.status == 404u || r.status == 405u) && r.body.empty()) << what << " is not routed";
            ++admissions;
        };
        auto refused = [&](const Json& scopes) {
            auto r = as_key(row, scopes);
            EXPECT_EQ(r.status, 403u) << what << " with " << scopes.dump() << ": " << r.body;
            EXPECT_EQ(r.body, kRefused) << what << " with " << scopes.dump();
            ++refusals;
        };

        if (row.scope == "user") {
            // Only a signed-in user: every key is refused, whatever it holds.
            for (const Json& scopes : {Json::array({"admin"}), Json::array(), Json::array({"api_keys:write"})})
                refused(scopes);
            auto jwt = call(row.method, row.target, "", "operator");
            EXPECT_NE(jwt.status, 403u) << what << " as an operator's JWT: " << jwt.body;
            continue;
        }
        admitted(Json::array({"admin"}));
        if (row.scope == "admin") {
            // Without "admin" a key acts as an operator, which account administration refuses.
            refused(Json::array());
            refused(Json::array({"api_keys:write", "charge_points:write"}));
            continue;
        }
        admitted(Json::array());  // an empty list keeps the operator role
        auto jwt = call(row.method, row.target, "", "operator");
        EXPECT_NE(jwt.status, 403u) << what << " as an operator's JWT: " << jwt.body;

        if (row.scope.empty()) {
            admitted(Json::array({"analytics:read"}));
            continue;
        }
        const std::string resource = resource_of(row.scope);
        admitted(Json::array({std::string(row.scope)}));
        admitted(Json::array({"analytics:read", resource + ":write"}));  // write implies read
        if (row.scope.ends_with(":write")) refused(Json::array({resource + ":read"}));
        for (const auto& other : resources) {
            if (other != resource) refused(Json::array({other + ":read", other + ":write"}));
        }
        refused(Json::array({"Admin", resource, resource + ":READ"}));
    }
    EXPECT_GT(refusals, 500u);
    EXPECT_GT(admissions, 250u);
}

// A key may hand on only what it holds: a key limited by scopes makes no key beyond them.
TEST_F(ApiKeyScopesTest, AScopedKeyMakesKeysOnlyWithinItsOwnScopes) {
    const std::string maker = key(Json::array({"api_keys:write", "transactions:write"}));
    struct Case {
        Json scopes;
        unsigned status;
    };
    const Case cases[] = {
        {Json::array({"api_keys:read"}), 201},
        {Json::array({"transactions:read", "transactions:write"}), 201},
        {Json::array({"api_keys:write"}), 201},
        {Json::array({"charge_points:read"}), 403},
        {Json::array({"transactions:read", "configuration:write"}), 403},
        {Json::array(), 403},  // an empty list would not be limited at all
        {Json::array({""}), 403},
    };
    for (const auto& c : cases) {
        auto r = client_->request("POST", "/api/v1/api-keys",
                                  Json{{"name", "child"}, {"scopes", c.scopes}}.dump(),
                                  {{"x-api-key", maker}, {"content-type", "application/json"}});
        EXPECT_EQ(r.status, c.status) << c.scopes.dump() << ": " << r.body;
        if (c.status == 403) {
            EXPECT_EQ(r.body, kRefused) << c.scopes.dump();
        }
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM api_keys WHERE name = 'child'"), "3");
    // An "admin" key and an unlimited one are not held back.
    for (const Json& holder : {Json::array({"admin"}), Json::array()}) {
        auto r = client_->request("POST", "/api/v1/api-keys", R"({"name":"c2","scopes":["configuration:write"]})",
                                  {{"x-api-key", key(holder)}, {"content-type", "application/json"}});
        EXPECT_EQ(r.status, 201u) << holder.dump() << ": " << r.body;
    }
}

// The declared routes are the served document's authenticated operations one to one (each once),
// plus the routes declared without an operation.
TEST_F(ApiKeyScopesTest, TheTableIsEveryDocumentedRouteOnce) {
    auto doc = client_->get("/api-doc/openapi.json");
    ASSERT_EQ(doc.status, 200u);
    std::set<std::string> tabled;
    for (const auto& row : kScopedRoutes) tabled.insert(std::string(row.method) + " " + std::string(row.route));
    EXPECT_EQ(tabled.size(), kScopedRoutes.size()) << "a route is tabled twice";
    // The declared routes the document leaves out (the live-events socket, the device-model
    // variable calls, the password change under PUT).
    std::set<std::string> expected;
    for (const auto& r : http::api_routes())
        if (r.doc.operation_id.empty() && r.path.starts_with("/api/v1/") && r.access != http::Access::open)
            expected.insert(std::string(r.method) + " " + std::string(r.path));
    EXPECT_EQ(expected.size(), 4u);
    const Json documentation = json(doc);
    for (const auto& [path, item] : documentation["paths"].items()) {
        if (!path.starts_with("/api/v1/") || path == "/api/v1/auth/login" || path == "/api/v1/auth/register")
            continue;
        for (const auto& [method, _] : item.items()) {
            std::string upper = method;
            for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            expected.insert(upper + " " + path);
        }
    }
    EXPECT_EQ(tabled, expected);
}

}  // namespace
}  // namespace velkora::test::cpapi
