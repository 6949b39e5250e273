// API-key scopes on the whole server: every /api/v1 route against keys of each kind of scope list,
// over real HTTP. A refusal is exactly the 403 "Insufficient permissions"; an admission is any
// other answer of the route itself (the bodies here are empty, so most routes refuse them).
#include "cp_api_fixture.hpp"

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

// Written out here, not read from the route declarations, so a declaration that drifts fails.
const std::vector<ScopedRoute> kScopedRoutes = {
    {"GET", "/api/v1/auth/me", "/api/v1/auth/me", ""},
    {"PUT", "/api/v1/auth/change-password", "/api/v1/auth/change-password", "user"},
    {"POST", "/api/v1/auth/change-password", "/api/v1/auth/change-password", "user"},
    {"GET", "/api/v1/users", "/api/v1/users", "admin"},
    {"POST", "/api/v1/users", "/api/v1/users", "admin"},
    {"GET", "/api/v1/users/{id}", "/api/v1/users/nobody", "admin"},
    {"PUT", "/api/v1/users/{id}", "/api/v1/users/nobody", "admin"},
    {"DELETE", "/api/v1/users/{id}", "/api/v1/users/nobody", "admin"},
    {"GET", "/api/v1/api-keys", "/api/v1/api-keys", "api_keys:read"},
    {"POST", "/api/v1/api-keys", "/api/v1/api-keys", "api_keys:write"},
    {"DELETE", "/api/v1/api-keys/{id}", "/api/v1/api-keys/nokey", "api_keys:write"},
    {"GET", "/api/v1/id-tags", "/api/v1/id-tags", "id_tags:read"},
    {"POST", "/api/v1/id-tags", "/api/v1/id-tags", "id_tags:write"},
    {"GET", "/api/v1/id-tags/{id_tag}", "/api/v1/id-tags/NOTAG", "id_tags:read"},
    {"PUT", "/api/v1/id-tags/{id_tag}", "/api/v1/id-tags/NOTAG", "id_tags:write"},
    {"DELETE", "/api/v1/id-tags/{id_tag}", "/api/v1/id-tags/NOTAG", "id_tags:write"},
    {"POST", "/api/v1/id-tags/{id_tag}/block", "/api/v1/id-tags/NOTAG/block", "id_tags:write"},
    {"POST", "/api/v1/id-tags/{id_tag}/unblock", "/api/v1/id-tags/NOTAG/unblock", "id_tags:write"},
    {"GET", "/api/v1/charge-points", "/api/v1/charge-points", "charge_points:read"},
    {"POST", "/api/v1/charge-points", "/api/v1/charge-points", "charge_points:write"},
    {"GET", "/api/v1/charge-points/stats", "/api/v1/charge-points/stats", "charge_points:read"},
    {"GET", "/api/v1/charge-points/online", "/api/v1/charge-points/online", "charge_points:read"},
    {"GET", "/api/v1/charge-points/{charge_point_id}", "/api/v1/charge-points/NOCP", "charge_points:read"},
    {"DELETE", "/api/v1/charge-points/{charge_point_id}", "/api/v1/charge-points/NOCP", "charge_points:write"},
    {"PUT", "/api/v1/charge-points/{charge_point_id}/password", "/api/v1/charge-points/NOCP/password",
     "charge_points:write"},
    {"DELETE", "/api/v1/charge-points/{charge_point_id}/password", "/api/v1/charge-points/NOCP/password",
     "charge_points:write"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/connectors", "/api/v1/charge-points/NOCP/connectors",
     "charge_points:read"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/connectors", "/api/v1/charge-points/NOCP/connectors",
     "charge_points:write"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}",
     "/api/v1/charge-points/NOCP/connectors/1", "charge_points:read"},
    {"DELETE", "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}",
     "/api/v1/charge-points/NOCP/connectors/1", "charge_points:write"},
    {"PUT", "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/pricing",
     "/api/v1/charge-points/NOCP/connectors/1/pricing", "charge_points:write"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/totals",
     "/api/v1/charge-points/NOCP/connectors/1/totals", "charge_points:read"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/reset-shift",
     "/api/v1/charge-points/NOCP/connectors/1/reset-shift", "charge_points:write"},
    {"POST", "/api/v1/charge-points/reset-all-shifts", "/api/v1/charge-points/reset-all-shifts",
     "charge_points:write"},
    {"GET", "/api/v1/monitoring/heartbeats", "/api/v1/monitoring/heartbeats", "monitoring:read"},
    {"GET", "/api/v1/monitoring/stats", "/api/v1/monitoring/stats", "monitoring:read"},
    {"GET", "/api/v1/monitoring/online", "/api/v1/monitoring/online", "monitoring:read"},
    {"GET", "/api/v1/notifications/ws", "/api/v1/notifications/ws", "monitoring:read"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/remote-start", "/api/v1/charge-points/NOCP/remote-start",
     "charge_points:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/remote-stop", "/api/v1/charge-points/NOCP/remote-stop",
     "charge_points:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/reset", "/api/v1/charge-points/NOCP/reset",
     "charge_points:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/unlock-connector",
     "/api/v1/charge-points/NOCP/unlock-connector", "charge_points:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/change-availability",
     "/api/v1/charge-points/NOCP/change-availability", "charge_points:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/trigger-message", "/api/v1/charge-points/NOCP/trigger-message",
     "charge_points:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/clear-cache", "/api/v1/charge-points/NOCP/clear-cache",
     "charge_points:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/data-transfer", "/api/v1/charge-points/NOCP/data-transfer",
     "charge_points:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/transaction-status",
     "/api/v1/charge-points/NOCP/transaction-status", "transactions:read"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/configuration", "/api/v1/charge-points/NOCP/configuration",
     "configuration:read"},
    {"PUT", "/api/v1/charge-points/{charge_point_id}/configuration", "/api/v1/charge-points/NOCP/configuration",
     "configuration:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/variables/get", "/api/v1/charge-points/NOCP/variables/get",
     "configuration:read"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/variables/set", "/api/v1/charge-points/NOCP/variables/set",
     "configuration:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/report", "/api/v1/charge-points/NOCP/report",
     "configuration:read"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/report", "/api/v1/charge-points/NOCP/report",
     "configuration:read"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/monitoring/set", "/api/v1/charge-points/NOCP/monitoring/set",
     "configuration:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/monitoring/base", "/api/v1/charge-points/NOCP/monitoring/base",
     "configuration:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/monitoring/clear",
     "/api/v1/charge-points/NOCP/monitoring/clear", "configuration:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/charging-profile/set",
     "/api/v1/charge-points/NOCP/charging-profile/set", "configuration:write"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/charging-profiles",
     "/api/v1/charge-points/NOCP/charging-profiles", "configuration:read"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/charging-profile/clear",
     "/api/v1/charge-points/NOCP/charging-profile/clear", "configuration:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/charging-profiles/request",
     "/api/v1/charge-points/NOCP/charging-profiles/request", "configuration:read"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/composite-schedule",
     "/api/v1/charge-points/NOCP/composite-schedule", "configuration:read"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/firmware/update", "/api/v1/charge-points/NOCP/firmware/update",
     "configuration:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/diagnostics", "/api/v1/charge-points/NOCP/diagnostics",
     "configuration:write"},
    {"POST", "/api/v1/charge-points/{charge_point_id}/local-list", "/api/v1/charge-points/NOCP/local-list",
     "configuration:write"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/local-list-version",
     "/api/v1/charge-points/NOCP/local-list-version", "configuration:read"},
    {"GET", "/api/v1/transactions", "/api/v1/transactions", "transactions:read"},
    {"GET", "/api/v1/transactions/{id}", "/api/v1/transactions/999", "transactions:read"},
    {"POST", "/api/v1/transactions/{transaction_id}/force-stop", "/api/v1/transactions/999/force-stop",
     "transactions:write"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/transactions", "/api/v1/charge-points/NOCP/transactions",
     "transactions:read"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/transactions/active",
     "/api/v1/charge-points/NOCP/transactions/active", "transactions:read"},
    {"GET", "/api/v1/charge-points/{charge_point_id}/transactions/stats",
     "/api/v1/charge-points/NOCP/transactions/stats", "transactions:read"},
    {"GET", "/api/v1/reservations", "/api/v1/reservations", "charge_points:read"},
    {"POST", "/api/v1/reservations", "/api/v1/reservations", "charge_points:write"},
    {"GET", "/api/v1/reservations/{reservation_id}", "/api/v1/reservations/999", "charge_points:read"},
    {"DELETE", "/api/v1/reservations/{reservation_id}", "/api/v1/reservations/999", "charge_points:write"},
    {"GET", "/api/v1/analytics/summary", "/api/v1/analytics/summary", "analytics:read"},
    {"GET", "/api/v1/analytics/revenue", "/api/v1/analytics/revenue", "analytics:read"},
    {"GET", "/api/v1/analytics/energy", "/api/v1/analytics/energy", "analytics:read"},
    {"GET", "/api/v1/analytics/peak-hours", "/api/v1/analytics/peak-hours", "analytics:read"},
    {"GET", "/api/v1/analytics/station-uptime", "/api/v1/analytics/station-uptime", "analytics:read"},
};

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

// The authenticated routes the document leaves out (the live-events socket and the device-model
// variable calls).
const std::set<std::string> kUndocumented = {
    "GET /api/v1/notifications/ws",
    "POST /api/v1/charge-points/{charge_point_id}/variables/get",
    "POST /api/v1/charge-points/{charge_point_id}/variables/set",
};

// Routes the document files under another method: route -> as documented.
const std::map<std::string, std::string> kDocumentedOtherwise = {
    {"PUT /api/v1/auth/change-password", "POST /api/v1/auth/change-password"},
};

// The table above is the document's authenticated operations one to one (each row once), plus the
// undocumented routes, so a new route cannot go unchecked and a row cannot outlive its route.
TEST_F(ApiKeyScopesTest, TheTableIsEveryDocumentedRouteOnce) {
    auto doc = client_->get("/api-doc/openapi.json");
    ASSERT_EQ(doc.status, 200u);
    std::set<std::string> tabled;
    for (const auto& row : kScopedRoutes) tabled.insert(std::string(row.method) + " " + std::string(row.route));
    EXPECT_EQ(tabled.size(), kScopedRoutes.size()) << "a route is tabled twice";
    std::set<std::string> expected = kUndocumented;
    for (const auto& [routed, documented] : kDocumentedOtherwise) {
        EXPECT_TRUE(tabled.contains(routed)) << routed;
        tabled.erase(routed);
        tabled.insert(documented);
    }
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
