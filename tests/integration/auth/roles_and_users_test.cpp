/*
 * Drives the HTTP API for users and API keys as accounts of different roles and checks status
 * codes, bodies and the rows left behind. Tests sign in with login_as, or make a key and wrap it
 * with key_header, and pass the resulting headers to client_. Where a state can't be reached or
 * seen through a route, exec and scalar go straight to the database. Steps within a test build on
 * one another: a login, demotion or deletion changes what the same token or key gets next, so
 * their order matters.
 */
#include "auth_api_fixture.hpp"

#include <cctype>
#include <map>

namespace velkora::test::authapi {
namespace {

using domain::UserRole;

class RolesTest : public AuthApiTest {
protected:
    // GoogleTest builds a new fixture object per test, so these accounts are seeded again each
    // time. Other tests depend on the exact set: the list test expects a total of 3, and the
    // last-administrator test needs admin1 to be the only active administrator at its start. A
    // fourth account added here would break the list test.
    RolesTest() {
        seed_user("viewer1", UserRole::Viewer);
        seed_user("operator1", UserRole::Operator);
        seed_user("admin1", UserRole::Admin);
    }
};

TEST_F(RolesTest, EachRoleReadsWritesAndAdministersAsAllowed) {
    struct Call {
        std::string what, method, target, body;
    };
    const Call read{"read", "GET", "/api/v1/api-keys", ""};
    const Call write{"write", "POST", "/api/v1/api-keys", R"({"name":"k","scopes":["read"]})"};
    const Call admin_only{"admin-only", "GET", "/api/v1/users", ""};
    struct Case {
        std::string user;
        // Held by reference, so the Call objects must be declared before the table and outlive it.
        const Call& call;
        unsigned status;
    };
    // The three calls separate the roles: a viewer passes only the first, an operator the first
    // two, an administrator all three. A successful write gives 201 because it creates a key.
    const Case cases[] = {
        {"viewer1", read, 200},   {"viewer1", write, 403},   {"viewer1", admin_only, 403},
        {"operator1", read, 200}, {"operator1", write, 201}, {"operator1", admin_only, 403},
        {"admin1", read, 200},    {"admin1", write, 201},    {"admin1", admin_only, 200},
    };
    std::map<std::string, test::HeaderList> auth;
    for (const auto* name : {"viewer1", "operator1", "admin1"}) auth[name] = login_as(name);
    for (const auto& c : cases) {
        // Copied, so that the content-type added for a write doesn't stay in the user's stored
        // headers. The [] lookup would give an empty header list for a user missing from the login
        // loop, and the request would then go out without credentials.
        auto headers = auth[c.user];
        if (!c.call.body.empty()) headers.emplace_back("content-type", "application/json");
        auto r = client_.request(c.call.method, c.call.target, c.call.body, headers);
        EXPECT_EQ(r.status, c.status) << c.user << " " << c.call.what << ": " << r.body;
        if (c.status == 403) {
            // Compared as raw text, so the order of the fields counts too: error comes before
            // success.
            EXPECT_EQ(r.body, R"({"error":"Insufficient permissions","success":false})");
        }
    }
    // Every protected route needs credentials.
    EXPECT_EQ(client_.get("/api/v1/users").body, R"({"error":"Missing authentication token","success":false})");
}

TEST_F(RolesTest, AKeyNeverActsAboveItsOwnerAndDiesWithIt) {
    const auto admin = login_as("admin1");
    const auto operator_auth = login_as("operator1");

    // Only an administrator may ask for an administrating scope.
    auto refused = client_.post_json("/api/v1/api-keys", R"({"name":"k","scopes":["admin:write"]})", operator_auth);
    EXPECT_EQ(refused.status, 403u);
    // The refusal must leave no row behind. This counts the whole table, so it has to run before
    // the first create_key.
    EXPECT_EQ(scalar("SELECT count(*) FROM api_keys"), "0");

    const auto admin_key = create_key(admin, Json{"admin"});
    const auto operator_key = create_key(operator_auth, Json{"read"});
    EXPECT_EQ(client_.get("/api/v1/users", key_header(admin_key)).status, 200u);
    EXPECT_EQ(client_.get("/api/v1/users", key_header(operator_key)).status, 403u);

    // The owner is demoted: the key follows the owner's current role.
    exec("UPDATE users SET role = 'viewer' WHERE username = 'admin1'");
    // The same key got 200 on this route a moment ago, so only the changed role can explain the
    // 403. The demotion is done in SQL because admin1 is the only administrator here and the
    // update route answers 409 to such a change.
    EXPECT_EQ(client_.get("/api/v1/users", key_header(admin_key)).status, 403u);
    // The key still carries its admin scope, yet the write fails and the read below succeeds,
    // which is exactly what a viewer may do. The requested scopes are empty, so the refusal isn't
    // about asking for too much.
    auto write = client_.post_json("/api/v1/api-keys", R"({"name":"k","scopes":[]})", key_header(admin_key));
    EXPECT_EQ(write.status, 403u);
    EXPECT_EQ(client_.get("/api/v1/api-keys", key_header(admin_key)).status, 200u);

    // A deleted owner's key is refused. (admin1 is a viewer now, so another administrator acts.)
    seed_user("admin2", UserRole::Admin);
    const auto root = login_as("admin2");
    // Read before the deletion, since afterwards the username no longer leads to an id.
    const auto operator_id = scalar("SELECT id FROM users WHERE username = 'operator1'");
    EXPECT_EQ(client_.del("/api/v1/users/" + operator_id, root).status, 200u);
    // Deleting the user keeps the key's row but clears its user_id, which ifnull turns into
    // 'none'. The query finds the row by the name that create_key gives and by the scopes as
    // stored JSON text.
    EXPECT_EQ(scalar("SELECT ifnull(user_id, 'none') FROM api_keys WHERE name = 'ci robot' AND scopes = '[\"read\"]'"),
              "none");
    // The answer is 401 rather than 403: a key without an owner fails authentication, before roles
    // are considered.
    auto orphan = client_.get("/api/v1/api-keys", key_header(operator_key));
    EXPECT_EQ(orphan.status, 401u);
    EXPECT_EQ(orphan.body, R"({"error":"Invalid API key","success":false})");
}

// A token is only as good as its account is now: demoted, disabled and deleted users lose the
// rights their older tokens were issued with.
TEST_F(RolesTest, ATokenFollowsItsAccountsCurrentState) {
    // A second administrator has to make the changes, because admin1 could not be demoted or
    // disabled while being the last active one.
    seed_user("admin2", UserRole::Admin);
    const auto root = login_as("admin2");
    const auto admin = login_as("admin1");
    const auto admin_id = scalar("SELECT id FROM users WHERE username = 'admin1'");
    // Baseline: the token works on this route before anything changes, so the refusals below come
    // from the changes.
    ASSERT_EQ(client_.get("/api/v1/users", admin).status, 200u);

    struct Case {
        std::string what, change;
        unsigned users_status;  // the old token on an administrators' route
        std::string error;
    };
    // The second case gives the admin role back while disabling the account. Its 401 therefore
    // comes from the inactive account and not from the demotion left by the first case.
    const Case cases[] = {
        {"demoted", R"({"role":"viewer"})", 403, "Insufficient permissions"},
        {"disabled", R"({"role":"admin","is_active":false})", 401, "Invalid authentication token"},
    };
    for (const auto& c : cases) {
        // An assertion that stops the test, because the request after it means nothing if the
        // change wasn't applied.
        ASSERT_EQ(client_.put_json("/api/v1/users/" + admin_id, c.change, root).status, 200u) << c.what;
        auto r = client_.get("/api/v1/users", admin);
        EXPECT_EQ(r.status, c.users_status) << c.what << ": " << r.body;
        EXPECT_EQ(body(r)["error"], c.error) << c.what;
    }
    // Enabled again, the account needs a new sign-in (the disabling ended the old token, even one
    // issued in the same second); the current role is the one the caller acts with.
    ASSERT_EQ(client_.put_json("/api/v1/users/" + admin_id, R"({"role":"operator","is_active":true})", root).status,
              200u);
    EXPECT_EQ(client_.get("/api/v1/auth/me", admin).status, 401u);
    const auto again = login_as("admin1");
    EXPECT_EQ(body(client_.get("/api/v1/auth/me", again))["data"]["role"], "operator");
    // A 403 shows that the new token is accepted and only the operator role is too low. The 401
    // after the deletion below is thus caused by the deletion.
    EXPECT_EQ(client_.get("/api/v1/users", again).status, 403u);

    ASSERT_EQ(client_.del("/api/v1/users/" + admin_id, root).status, 200u);
    auto gone = client_.get("/api/v1/auth/me", again);
    EXPECT_EQ(gone.status, 401u);
    EXPECT_EQ(gone.body, R"({"error":"Invalid authentication token","success":false})");
}

TEST_F(RolesTest, TheLastActiveAdministratorIsKept) {
    const auto admin = login_as("admin1");
    const auto admin_id = scalar("SELECT id FROM users WHERE username = 'admin1'");
    const std::string kLast = "Cannot remove the last active administrator";
    // An inactive administrator does not count.
    seed_user("dormant", UserRole::Admin);
    exec("UPDATE users SET is_active = 0 WHERE username = 'dormant'");

    // The rule covers both ways of losing an administrator by update, alone and combined. All
    // three run against the same account, so a change that slipped through would also upset the
    // later ones.
    for (const auto* change : {R"({"role":"operator"})", R"({"is_active":false})", R"({"role":"viewer","is_active":false})"}) {
        auto r = client_.put_json("/api/v1/users/" + admin_id, change, admin);
        EXPECT_EQ(r.status, 409u) << change << ": " << r.body;
        EXPECT_EQ(body(r)["error"], kLast) << change;
    }
    auto deleted = client_.del("/api/v1/users/" + admin_id, admin);
    EXPECT_EQ(deleted.status, 409u);
    EXPECT_EQ(body(deleted)["error"], kLast);
    // Role and active flag are joined into one value, so "admin 1" proves that none of the four
    // refused requests altered the row.
    EXPECT_EQ(scalar("SELECT role || ' ' || is_active FROM users WHERE id = '" + admin_id + "'"), "admin 1");
    // Changes that keep the administrator are still allowed.
    EXPECT_EQ(client_.put_json("/api/v1/users/" + admin_id, R"({"email":"a1@example.com","role":"admin"})", admin).status,
              200u);

    // With a second active administrator the first may go.
    exec("UPDATE users SET is_active = 1 WHERE username = 'dormant'");
    // The administrator demotes itself with its own token, which is allowed once another active
    // administrator exists.
    EXPECT_EQ(client_.put_json("/api/v1/users/" + admin_id, R"({"role":"operator"})", admin).status, 200u);
    const auto dormant = login_as("dormant");
    const auto dormant_id = scalar("SELECT id FROM users WHERE username = 'dormant'");
    // After the demotion above, dormant is the only active administrator, so the rule now protects
    // that account instead.
    EXPECT_EQ(client_.del("/api/v1/users/" + dormant_id, dormant).status, 409u);
}

TEST_F(RolesTest, AdminsCreateUpdateAndDeleteAccounts) {
    const auto admin = login_as("admin1");
    auto created = client_.post_json(
        "/api/v1/users", R"({"username":"lena","email":"lena@example.com","password":"long-enough","role":"operator"})",
        admin);
    ASSERT_EQ(created.status, 201u) << created.body;
    auto user = body(created)["data"];
    EXPECT_EQ(user["role"], "operator");
    EXPECT_EQ(user["is_active"], true);
    // An account that has never signed in has no such field at all, rather than a null one.
    EXPECT_FALSE(user.contains("last_login_at"));
    EXPECT_TRUE(user["created_at"].get<std::string>().ends_with("+00:00"));
    const std::string id = user["id"];

    struct Case {
        std::string body;
        unsigned status;
        std::string error;
    };
    // The third body repeats a taken username and email but also has a short password. It gets 400
    // and not 409, so validation comes before the uniqueness checks.
    const Case creations[] = {
        {R"({"username":"lena","email":"other@example.com","password":"long-enough"})", 409,
         "Already exists: Username already exists"},
        {R"({"username":"other","email":"lena@example.com","password":"long-enough"})", 409,
         "Already exists: Email already exists"},
        {R"({"username":"lena","email":"lena@example.com","password":"short"})", 400,
         "Validation: Password must be at least 8 characters"},
        {R"({"username":"other","email":"o@example.com","password":"long-enough","role":"root"})", 400,
         "Validation: Role must be one of admin, operator, viewer"},
    };
    for (const auto& c : creations) {
        auto r = client_.post_json("/api/v1/users", c.body, admin);
        EXPECT_EQ(r.status, c.status) << c.body;
        // Compared as parsed JSON, so field order doesn't matter here. These errors carry a null
        // data field, which the permission errors lack.
        EXPECT_EQ(body(r), (Json{{"success", false}, {"data", nullptr}, {"error", c.error}})) << c.body;
    }

    // Promotion and deactivation.
    auto updated = client_.put_json("/api/v1/users/" + id, R"({"role":"admin","is_active":false})", admin);
    ASSERT_EQ(updated.status, 200u) << updated.body;
    EXPECT_EQ(body(updated)["data"]["role"], "admin");
    EXPECT_EQ(body(updated)["data"]["is_active"], false);
    EXPECT_EQ(body(updated)["data"]["username"], "lena");
    EXPECT_EQ(scalar("SELECT role || ' ' || is_active FROM users WHERE id = '" + id + "'"), "admin 0");
    // A disabled account cannot log in.
    auto disabled = client_.post_json("/api/v1/auth/login", R"({"username":"lena","password":"long-enough"})");
    EXPECT_EQ(disabled.status, 401u);
    EXPECT_EQ(body(disabled)["error"], "Account is disabled");

    const Case updates[] = {
        {R"({"username":"admin1"})", 409, "Already exists: Username or email already exists"},
        {R"({"email":"viewer1@example.com"})", 409, "Already exists: Username or email already exists"},
        {R"({"role":"Admin"})", 400, "Validation: Role must be one of admin, operator, viewer"},
    };
    for (const auto& c : updates) {
        auto r = client_.put_json("/api/v1/users/" + id, c.body, admin);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(body(r)["error"], c.error) << c.body;
    }
    // A value of the wrong JSON type gives 422, while a well-typed but unacceptable value, such as
    // an unknown role, gives 400.
    EXPECT_EQ(client_.put_json("/api/v1/users/" + id, R"({"is_active":"yes"})", admin).status, 422u);
    auto renamed = client_.put_json("/api/v1/users/" + id, R"({"username":"l","is_active":true})", admin);
    EXPECT_EQ(body(renamed)["data"]["username"], "l");
    // One login checks three things: the new name is in use, the account is active again, and the
    // password survived updates that didn't mention it.
    EXPECT_EQ(client_.post_json("/api/v1/auth/login", R"({"username":"l","password":"long-enough"})").status, 200u);

    auto missing = client_.get("/api/v1/users/no-such-id", admin);
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(body(missing)["error"], "User 'no-such-id' not found");
    // An empty object is sent so that the 404 can only be about the id, not about a field.
    EXPECT_EQ(client_.put_json("/api/v1/users/no-such-id", "{}", admin).status, 404u);
    EXPECT_EQ(body(client_.get("/api/v1/users/" + id, admin))["data"]["username"], "l");

    auto deleted = client_.del("/api/v1/users/" + id, admin);
    EXPECT_EQ(deleted.body, R"({"success":true,"data":null})");
    // Deleting twice isn't silently accepted. The message is also worded differently from the one
    // for reading an unknown id.
    auto again = client_.del("/api/v1/users/" + id, admin);
    EXPECT_EQ(again.status, 404u);
    EXPECT_EQ(body(again)["error"], "Not found: User with id=" + id);
}

TEST_F(RolesTest, ListPagesFiltersAndSorts) {
    const auto admin = login_as("admin1");
    auto all = client_.get("/api/v1/users", admin);
    ASSERT_EQ(all.status, 200u) << all.body;
    const auto page = body(all);
    // A list answer is the page object itself, without the success and data wrapper used for
    // single users.
    EXPECT_FALSE(page.contains("success"));
    EXPECT_EQ(page["total"], 3);
    EXPECT_EQ(page["page"], 1);
    EXPECT_EQ(page["limit"], 20);
    EXPECT_EQ(page["total_pages"], 1);
    for (const auto& item : page["items"]) EXPECT_FALSE(item.contains("password_hash"));

    struct Case {
        std::string query;
        std::vector<std::string> names;
        std::uint32_t page, limit;
    };
    // An unknown role filters as viewer instead of failing. Two names per page leave only viewer1
    // of the three for page 2. Zero for page and size is raised to 1, giving just admin1, and a
    // size of 500 is lowered to 100. The search ignores case: "OR" matches only the end of
    // "operat-or" in operator1.
    const Case cases[] = {
        {"?role=ADMIN", {"admin1"}, 1, 20},
        {"?role=superuser", {"viewer1"}, 1, 20},
        {"?sort_by=username", {"admin1", "operator1", "viewer1"}, 1, 20},
        {"?sort_by=username&page=2&page_size=2", {"viewer1"}, 2, 2},
        {"?sort_by=username&page=0&page_size=0", {"admin1"}, 1, 1},
        {"?sort_by=username&page_size=500&search=OR", {"operator1"}, 1, 100},
    };
    for (const auto& c : cases) {
        auto r = body(client_.get("/api/v1/users" + c.query, admin));
        // Collected in the order received, so the comparison checks sorting as well as filtering.
        std::vector<std::string> names;
        for (const auto& item : r["items"]) names.push_back(item["username"]);
        EXPECT_EQ(names, c.names) << c.query;
        EXPECT_EQ(r["page"], c.page) << c.query;
        EXPECT_EQ(r["limit"], c.limit) << c.query;
    }
    // Zero is adjusted, but a negative number is an error, and so is a parameter given twice.
    EXPECT_EQ(client_.get("/api/v1/users?page=-1", admin).status, 400u);
    EXPECT_EQ(client_.get("/api/v1/users?page=1&page=2", admin).status, 400u);
}

TEST_F(RolesTest, KeyExpiryScopesAndOwnership) {
    const auto admin = login_as("admin1");
    const auto operator_auth = login_as("operator1");
    auto make = [&](const std::string& json) { return client_.post_json("/api/v1/api-keys", json, operator_auth); };

    auto monthly = body(make(R"({"name":"m","scopes":[],"expires_in_days":30})"))["data"]["api_key"];
    const auto created = shared::parse_rfc3339(monthly["created_at"].get<std::string>());
    const auto expires = shared::parse_rfc3339(monthly["expires_at"].get<std::string>());
    // Both must have parsed before they are dereferenced below.
    ASSERT_TRUE(created && expires);
    // 30 days of 86,400 seconds make 2,592,000. The exact match requires both times to be taken
    // from the same instant.
    EXPECT_TRUE(*expires - *created == std::chrono::seconds(2'592'000));
    EXPECT_EQ(monthly["scopes"], Json::array());
    EXPECT_EQ(scalar("SELECT scopes FROM api_keys WHERE name = 'm'"), "[]");

    EXPECT_EQ(make(R"({"name":"n","scopes":["a"],"expires_in_days":null})").status, 201u);
    // The body may also be an array read by position: name, scopes, expiry. That form needs all
    // three elements, so the two-element array below gets 422, whereas an object may leave the
    // expiry out.
    EXPECT_EQ(make(R"(["arr",["a"],null])").status, 201u);
    EXPECT_EQ(make(R"({"name":"x","scopes":["a"],"expires_in_days":1.5})").status, 422u);
    EXPECT_EQ(make(R"({"name":"x"})").status, 422u);
    EXPECT_EQ(make(R"(["x",["a"]])").status, 422u);
    // The largest 64-bit signed number is a valid integer, so it passes parsing and is then
    // refused as out of range with 400. The smallest one, below, is treated the same way.
    auto huge = make(R"({"name":"x","scopes":["a"],"expires_in_days":9223372036854775807})");
    EXPECT_EQ(huge.status, 400u);
    EXPECT_EQ(body(huge)["error"], "expires_in_days is out of range");
    EXPECT_EQ(make(R"({"name":"x","scopes":["a"],"expires_in_days":-9223372036854775808})").status, 400u);

    // An expired key is refused.
    auto stale = body(make(R"({"name":"old","scopes":[],"expires_in_days":-1})"))["data"]["key"].get<std::string>();
    EXPECT_EQ(client_.get("/api/v1/api-keys", key_header(stale)).body,
              R"({"error":"Invalid API key","success":false})");

    // Lists and revocations see only the caller's own keys.
    EXPECT_EQ(body(client_.get("/api/v1/api-keys", operator_auth))["data"].size(), 4u);
    EXPECT_EQ(body(client_.get("/api/v1/api-keys", admin))["data"], Json::array());
    const std::string id = monthly["id"];
    // Even an administrator gets 404 for someone else's key, as though it didn't exist.
    auto foreign = client_.del("/api/v1/api-keys/" + id, admin);
    EXPECT_EQ(foreign.status, 404u);
    EXPECT_EQ(body(foreign)["error"], "API key not found");
    std::string upper = id;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The owner itself is refused here, since ids are matched with case. The row checked below is
    // still active after both attempts.
    EXPECT_EQ(client_.del("/api/v1/api-keys/" + upper, operator_auth).status, 404u);
    EXPECT_EQ(scalar("SELECT is_active FROM api_keys WHERE id = '" + id + "'"), "1");
}

// A key made with a key expires no later than its maker: a later or missing expiry is capped
// to the maker's, an earlier one is kept, and the answer shows the expiry given.
TEST_F(RolesTest, AKeyNeverOutlivesTheKeyThatMadeIt) {
    const auto operator_auth = login_as("operator1");
    auto make = [&](const test::HeaderList& as, const Json& request) {
        auto r = client_.post_json("/api/v1/api-keys", request.dump(), as);
        EXPECT_EQ(r.status, 201u) << request.dump() << ": " << r.body;
        return body(r)["data"];
    };
    // A failed parse is recorded as a failure and replaced by a default time, so the caller never
    // dereferences an empty result.
    auto time_of = [](const Json& text) {
        auto parsed = shared::parse_rfc3339(text.get<std::string>());
        EXPECT_TRUE(parsed.has_value()) << text;
        return parsed.value_or(shared::UtcTime{});
    };
    // The parent needs api_keys:write to create keys itself. The children get api_keys:read, which
    // is enough for the listing that later proves they work.
    const auto parent = make(operator_auth, {{"name", "parent"}, {"scopes", {"api_keys:write"}}, {"expires_in_days", 30}});
    const auto parent_expiry = parent["api_key"]["expires_at"];
    const auto as_parent = key_header(parent["key"]);

    struct Case {
        std::string name;
        Json expires_in_days;
        bool capped;
    };
    // The parent lasts 30 days. A child asking for 30 days is created slightly later, so its own
    // expiry would fall just after the parent's and is capped. One day ends well before that and
    // is kept.
    const Case cases[] = {
        {"missing", nullptr, true},
        {"later", 365, true},
        {"far later", 1'000'000, true},
        {"the same length, a moment later", 30, true},
        {"earlier", 1, false},
    };
    for (const auto& c : cases) {
        Json request{{"name", "child " + c.name}, {"scopes", {"api_keys:read"}}};
        // A null in the table means that the field is left out of the request, not sent as null.
        if (!c.expires_in_days.is_null()) request["expires_in_days"] = c.expires_in_days;
        const auto child = make(as_parent, request);
        const auto shown = child["api_key"]["expires_at"];
        ASSERT_TRUE(shown.is_string()) << c.name << ": " << child.dump();
        if (c.capped) {
            // Compared as text, so a capped child must show the parent's expiry to the last digit.
            EXPECT_EQ(shown, parent_expiry) << c.name;
        } else {
            EXPECT_TRUE(time_of(shown) <= time_of(parent_expiry)) << c.name;
            // An uncapped expiry is counted from the child's own creation time, here exactly one
            // day after it.
            EXPECT_TRUE(time_of(shown) - time_of(child["api_key"]["created_at"]) ==
                        std::chrono::days(c.expires_in_days.get<int>()))
                << c.name;
        }
        // What is stored is what was shown, and the key works.
        EXPECT_EQ(scalar("SELECT expires_at FROM api_keys WHERE id = '" + child["api_key"]["id"].get<std::string>() + "'"),
                  shown.get<std::string>())
            << c.name;
        EXPECT_EQ(client_.get("/api/v1/api-keys", key_header(child["key"])).status, 200u) << c.name;
    }

    // A signed-in user's keys are not capped, and a key whose expiry lies beyond the clock's
    // range (year 2262) still authenticates and caps its own keys to a time no later than it.
    const auto unlimited = make(operator_auth, {{"name", "forever"}, {"scopes", {"api_keys:write"}}});
    EXPECT_TRUE(unlimited["api_key"]["expires_at"].is_null());
    // A million days is about 2,738 years, far past 2262.
    const auto far = make(operator_auth, {{"name", "far"}, {"scopes", {"api_keys:write"}}, {"expires_in_days", 1'000'000}});
    const auto far_child = make(key_header(far["key"]), {{"name", "far child"}, {"scopes", {"api_keys:read"}}});
    ASSERT_TRUE(far_child["api_key"]["expires_at"].is_string()) << far_child.dump();
    // Only "no later" is required, not equality as in the table above, because the cap may fall
    // before an expiry that far away.
    EXPECT_TRUE(time_of(far_child["api_key"]["expires_at"]) <= time_of(far["api_key"]["expires_at"]));
    EXPECT_EQ(client_.get("/api/v1/api-keys", key_header(far_child["key"])).status, 200u);
}

}  // namespace
}  // namespace velkora::test::authapi
