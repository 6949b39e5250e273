/*
 * Drives the account routes over HTTP as a client would: registration, login, the caller's own
 * account, password changes and API keys. Each test starts with its own empty database, seeds or
 * registers accounts, sends requests and then checks both the answer and the stored rows. Refusals
 * are checked for what they leave unchanged as well as for their status. The last two tests use a
 * fixture with a login limit of three, where the order and number of requests decide the outcome.
 */
#include "auth_api_fixture.hpp"

#include "infrastructure/crypto/api_key.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "shared/time/rfc3339.hpp"

#include <future>
#include <regex>
#include <thread>

namespace velkora::test::authapi {
namespace {

using namespace std::chrono_literals;
using domain::UserRole;

// Follows one account through its whole life, each step using what the one before it returned. The
// order is essential: the key is created with the token issued after the password change, and it
// must have worked before its revocation can show anything.
TEST_F(AuthApiTest, RegisterLoginMeChangePasswordThenAKeyUntilItIsRevoked) {
    auto registered = client_.post_json(
        "/api/v1/auth/register", R"({"username":"dana","email":"dana@example.com","password":"first-pass"})");
    ASSERT_EQ(registered.status, 201u) << registered.body;
    const auto account = body(registered)["data"];
    EXPECT_TRUE(std::regex_match(account["id"].get<std::string>(), std::regex("[0-9a-f-]{36}")));
    // The id is generated, so it is copied from the answer. The comparison covers the whole
    // object, which also shows that no further field, such as a password hash, is sent.
    EXPECT_EQ(account, (Json{{"id", account["id"]}, {"username", "dana"}, {"email", "dana@example.com"}, {"role", "viewer"}}));
    EXPECT_EQ(scalar("SELECT is_active || ' ' || ifnull(last_login_at, 'never') FROM users"), "1 never");

    // A registered viewer may manage only its own account; promote it to create keys.
    exec("UPDATE users SET role = 'operator'");
    auto auth = login_as("dana", "first-pass");
    auto me = client_.get("/api/v1/auth/me", auth);
    ASSERT_EQ(me.status, 200u) << me.body;
    EXPECT_EQ(body(me), (Json{{"success", true},
                              {"data", {{"id", account["id"]}, {"username", "dana"}, {"email", "dana@example.com"},
                                        {"role", "operator"}}}}));

    auto changed = client_.put_json("/api/v1/auth/change-password",
                                    R"({"current_password":"first-pass","new_password":"second-pass"})", auth);
    ASSERT_EQ(changed.status, 200u) << changed.body;
    EXPECT_EQ(changed.body, R"({"success":true,"data":null})");
    auto old_login = client_.post_json("/api/v1/auth/login", R"({"username":"dana","password":"first-pass"})");
    EXPECT_EQ(old_login.status, 401u);
    // From here on the test uses a token issued after the change.
    auth = login_as("dana", "second-pass");

    auto created = client_.post_json("/api/v1/api-keys",
                                     R"({"name":"CI Robot","scopes":["api_keys:read","transactions:write"]})", auth);
    ASSERT_EQ(created.status, 201u) << created.body;
    const auto data = body(created)["data"];
    const std::string key = data["key"];
    // The key's name becomes part of the key in lower case with a hyphen for the blank: "CI Robot"
    // gives "ci-robot".
    EXPECT_TRUE(key.starts_with("vkocpp_ci-robot_")) << key;
    const auto shown = data["api_key"];
    // The visible prefix is the 16 characters of "vkocpp_ci-robot_" plus the next 8 of the key,
    // followed by three dots. That is enough to recognise a key but not to use it.
    EXPECT_EQ(shown["prefix"], key.substr(0, std::string("vkocpp_ci-robot_").size() + 8) + "...");
    EXPECT_EQ(shown["scopes"], (Json{"api_keys:read", "transactions:write"}));
    EXPECT_EQ(shown["expires_at"], nullptr);
    EXPECT_EQ(shown["last_used_at"], nullptr);
    EXPECT_TRUE(shown["created_at"].get<std::string>().ends_with("+00:00"));
    // Only the SHA-256 of the key is stored.
    EXPECT_EQ(scalar("SELECT count(*) FROM api_keys WHERE key_hash = '" + infra::crypto::hash_api_key(key) + "'"), "1");
    // The full key must not be found in either column, not even as the display prefix.
    EXPECT_EQ(scalar("SELECT count(*) FROM api_keys WHERE key_hash = '" + key + "' OR prefix = '" + key + "'"), "0");

    auto listed = client_.get("/api/v1/api-keys", key_header(key));
    ASSERT_EQ(listed.status, 200u) << listed.body;
    // The full key appears only in the answer that created it, so a listing must not contain it.
    EXPECT_EQ(listed.body.find(key), std::string::npos);
    auto listed_key = body(listed)["data"];
    ASSERT_EQ(listed_key.size(), 1u);
    listed_key[0].erase("last_used_at");  // stamped in the background by this very request
    auto created_key = shown;
    created_key.erase("last_used_at");
    EXPECT_EQ(listed_key[0], created_key);
    auto me_by_key = client_.get("/api/v1/auth/me", key_header(key));
    // The request made with the key acts as its owner and reports the owner's role.
    EXPECT_EQ(body(me_by_key)["data"]["role"], "operator");
    // The stamp is written after the answer, so the test polls up to 200 times at 5 ms, about a
    // second, and stops as soon as a value appears.
    for (int i = 0; i < 200 && scalar("SELECT last_used_at FROM api_keys") == "NULL"; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_NE(scalar("SELECT last_used_at FROM api_keys"), "NULL");

    const std::string id = shown["id"];
    auto revoked = client_.del("/api/v1/api-keys/" + id, auth);
    EXPECT_EQ(revoked.status, 200u) << revoked.body;
    EXPECT_EQ(revoked.body, R"({"success":true,"data":null})");
    // Revoking a key a second time succeeds as well, so a client may repeat the request.
    EXPECT_EQ(client_.del("/api/v1/api-keys/" + id, auth).status, 200u);

    auto refused = client_.get("/api/v1/api-keys", key_header(key));
    EXPECT_EQ(refused.status, 401u);
    EXPECT_EQ(refused.body, R"({"error":"Invalid API key","success":false})");
    // Revoking marks the key as inactive and keeps its row, so the owner still sees it in the
    // list.
    EXPECT_EQ(body(client_.get("/api/v1/api-keys", auth))["data"][0]["is_active"], false);
}

TEST_F(AuthApiTest, LoginByNameOrEmailStampsLastLoginOnly) {
    seed_user("erin", UserRole::Operator);
    // An old fixed date makes a stray write visible: if login touched updated_at, the comparison
    // at the end would fail.
    exec("UPDATE users SET updated_at = '2020-01-01T00:00:00+00:00'");

    // Both forms are sent in the "username" field, which takes a name or an email address.
    for (const std::string name : {"erin", "erin@example.com"}) {
        auto r = client_.post_json("/api/v1/auth/login", Json{{"username", name}, {"password", kPassword}}.dump());
        ASSERT_EQ(r.status, 200u) << r.body;
        const auto data = body(r)["data"];
        EXPECT_EQ(data["token_type"], "Bearer");
        EXPECT_EQ(data["expires_in"], 86400);
        EXPECT_EQ(data["user"]["username"], "erin");
        EXPECT_EQ(data["user"]["role"], "operator");
        auto claims = infra::crypto::verify_token(data["token"].get<std::string>(), kJwt);
        ASSERT_TRUE(claims) << claims.error();
        EXPECT_EQ(claims->sub, data["user"]["id"]);
        // The lifetime inside the signed token must agree with the expires_in told to the client,
        // 24 hours in seconds.
        EXPECT_EQ(claims->exp - claims->iat, 86400);
    }
    EXPECT_NE(scalar("SELECT last_login_at FROM users"), "NULL");
    EXPECT_EQ(scalar("SELECT updated_at FROM users"), "2020-01-01T00:00:00+00:00");

    // The array form of the body reads like the object.
    EXPECT_EQ(client_.post_json("/api/v1/auth/login", Json::array({"erin", kPassword}).dump()).status, 200u);
}

TEST_F(AuthApiTest, LoginRefusals) {
    seed_user("frank", UserRole::Admin);
    seed_user("gone", UserRole::Admin, /*active=*/false);
    struct Case {
        std::string body;
        unsigned status;
        std::string answer;
    };
    // An unknown name and a wrong password get the same answer, so it does not tell whether the
    // account exists. A disabled account is reported whatever the password is. JSON of the wrong
    // shape gives 422 and JSON that breaks off gives 400. Column 32 is where the value 1 stands:
    // 12 characters up to the first colon, 8 for the name and its comma, 11 up to the second
    // colon, then the value.
    const Case cases[] = {
        {R"({"username":"frank","password":"wrong-password"})", 401,
         R"({"success":false,"data":null,"error":"Invalid credentials"})"},
        {R"({"username":"nobody","password":"correct-horse"})", 401,
         R"({"success":false,"data":null,"error":"Invalid credentials"})"},
        {R"({"username":"gone","password":"correct-horse"})", 401,
         R"({"success":false,"data":null,"error":"Account is disabled"})"},
        {R"({"username":"gone","password":"wrong-password"})", 401,
         R"({"success":false,"data":null,"error":"Account is disabled"})"},
        {R"({"username":"frank"})", 422,
         "Failed to deserialize the JSON body into the target type: missing field `password` at line 1 column 1"},
        {R"({"username":"frank","password":1})", 422,
         "Failed to deserialize the JSON body into the target type: password: invalid type: integer `1`, expected a "
         "string at line 1 column 32"},
        {R"(["frank"])", 422,
         "Failed to deserialize the JSON body into the target type: invalid length 1, expected struct LoginRequest "
         "with 2 elements at line 1 column 1"},
        {R"({"username":)", 400, ""},
    };
    for (const auto& c : cases) {
        auto r = client_.post_json("/api/v1/auth/login", c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        // An empty answer in the table means that only the status is checked.
        if (!c.answer.empty()) {
            EXPECT_EQ(r.body, c.answer) << c.body;
        }
    }
    // Sent without a content type, so even the right credentials are refused with 415.
    auto plain = client_.request("POST", "/api/v1/auth/login", R"({"username":"frank","password":"correct-horse"})");
    EXPECT_EQ(plain.status, 415u);
    EXPECT_EQ(plain.body, "Expected request with `Content-Type: application/json`");
    // None of the refused logins, the 415 included, may stamp an account.
    EXPECT_EQ(scalar("SELECT count(*) FROM users WHERE last_login_at IS NOT NULL"), "0");
}

// bcrypt runs on the blocking pool: a login that writes nothing is answered while the database
// writer is held by another job, and a successful one only waits for its last-login stamp.
TEST_F(AuthApiTest, PasswordChecksNeverOccupyTheDatabaseWriter) {
    seed_user("hank", UserRole::Admin);
    std::promise<void> release;
    std::promise<void> inside;
    // The job signals that it has the writer and then waits for release. Until release is set,
    // nothing may leave this test early: the future from std::async waits for its task when
    // destroyed, and the task would wait for a promise nobody fulfils. That is why the checks in
    // between are not fatal ones.
    auto held = std::async(std::launch::async, [&] {
        return db_.run_sync([&](SQLite::Database&) {
            inside.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait the logins could be sent before the job holds the writer, and would then
    // prove nothing.
    inside.get_future().wait();
    for (const auto* body : {R"({"username":"hank","password":"wrong-password"})",
                             R"({"username":"nobody","password":"correct-horse"})"}) {
        EXPECT_EQ(client_.post_json("/api/v1/auth/login", body).status, 401u) << body;
    }
    // Runs on its own thread because a right password leads to a write, which cannot finish before
    // the writer is released. Waiting for the answer here would block the test.
    auto accepted = std::async(std::launch::async, [&] {
        return client_.post_json("/api/v1/auth/login", R"({"username":"hank","password":"correct-horse"})").status;
    });
    release.set_value();
    EXPECT_TRUE(held.get());
    EXPECT_EQ(accepted.get(), 200u);
    EXPECT_EQ(scalar("SELECT count(*) FROM users WHERE last_login_at IS NOT NULL"), "1");
}

TEST_F(AuthApiTest, RegistrationRulesAndDuplicates) {
    seed_user("taken", UserRole::Viewer);
    struct Case {
        std::string username, email, password;
        unsigned status;
        std::string error;  // empty: created
    };
    const std::string cyrillic = "абвгдеёжзийклмнопрстуфхцч";  // 25 letters, 50 bytes
    // The rules are checked in the order username, password, email: the first row breaks all three
    // and reports the username, the third breaks two and reports the password. The last row has 26
    // letters in 52 bytes, so it passes only if the limit of 50 counts characters and not bytes.
    // Its password has exactly the minimum of 8 characters.
    const Case cases[] = {
        {"ab", "no-at-sign", "short", 400, "Username must be 3-50 characters"},
        {std::string(51, 'x'), "x@example.com", "long-enough", 400, "Username must be 3-50 characters"},
        {"hank", "no-at-sign", "short", 400, "Password must be at least 8 characters"},
        {"hank", "no-at-sign", "long-enough", 400, "Invalid email address"},
        {"taken", "fresh@example.com", "long-enough", 409, "Username or email already exists"},
        {"fresh", "taken@example.com", "long-enough", 409, "Username or email already exists"},
        {cyrillic + "ш", "@", "12345678", 201, ""},
    };
    for (const auto& c : cases) {
        auto r = client_.post_json("/api/v1/auth/register",
                                   Json{{"username", c.username}, {"email", c.email}, {"password", c.password}}.dump());
        EXPECT_EQ(r.status, c.status) << c.username << " " << r.body;
        if (c.error.empty()) {
            EXPECT_EQ(body(r)["data"]["role"], "viewer");
        } else {
            EXPECT_EQ(body(r), (Json{{"success", false}, {"data", nullptr}, {"error", c.error}})) << c.username;
        }
    }
    // The seeded account and the single accepted registration; the refused ones leave no row.
    EXPECT_EQ(scalar("SELECT count(*) FROM users"), "2");
}

TEST_F(AuthApiTest, ChangePasswordRefusals) {
    seed_user("ivy", UserRole::Viewer);
    const auto auth = login_as("ivy");
    // Both passwords are bad here. The answer is about the new one, which has 7 characters, so its
    // length is checked before the current password is.
    auto too_short = client_.put_json("/api/v1/auth/change-password",
                                      R"({"current_password":"wrong","new_password":"7-chars"})", auth);
    EXPECT_EQ(too_short.status, 400u);
    EXPECT_EQ(body(too_short)["error"], "New password must be at least 8 characters");
    auto wrong = client_.put_json("/api/v1/auth/change-password",
                                  R"({"current_password":"wrong","new_password":"long-enough"})", auth);
    EXPECT_EQ(wrong.status, 401u);
    EXPECT_EQ(body(wrong)["error"], "Invalid current password");
    EXPECT_EQ(scalar("SELECT password_hash FROM users"), seeded_hash());
    // The same empty body gives 422 with a token and 401 without one, so the caller is identified
    // before the body is judged.
    EXPECT_EQ(client_.post_json("/api/v1/auth/change-password", "{}", auth).status, 422u);
    EXPECT_EQ(client_.put_json("/api/v1/auth/change-password", "{}").status, 401u);
}

// The route answers PUT and POST (the method the document names) alike, and only for a signed-in
// user: an API key of any scope gets 403 even with the right current password.
TEST_F(AuthApiTest, OnlyASignedInUserChangesAPassword) {
    seed_user("lena", UserRole::Admin);
    const auto auth = login_as("lena");
    // The keys cover no scope, the admin scope and a narrow write scope, and two ways of sending a
    // key: bare in the authorization header and in x-api-key.
    const std::vector<test::HeaderList> keys = {
        key_header(create_key(auth, Json::array())),
        key_header(create_key(auth, Json::array({"admin"}))),
        {{"x-api-key", create_key(auth, Json::array({"api_keys:write"}))}},
    };
    // The current password is right and the new one is long enough, so a refusal can only come
    // from the kind of credentials.
    const std::string right = Json{{"current_password", kPassword}, {"new_password", "by-a-key-1"}}.dump();
    for (std::string_view method : {"PUT", "POST"}) {
        for (const auto& key : keys) {
            auto headers = key;
            // The plain request call adds no content type, and without this header the route could
            // be refusing the request for another reason.
            headers.emplace_back("content-type", "application/json");
            auto refused = client_.request(method, "/api/v1/auth/change-password", right, headers);
            EXPECT_EQ(refused.status, 403u) << method << " " << refused.body;
            EXPECT_EQ(refused.body, R"({"error":"Insufficient permissions","success":false})") << method;
        }
    }
    EXPECT_EQ(scalar("SELECT password_hash FROM users"), seeded_hash());

    auto by_post = client_.post_json("/api/v1/auth/change-password",
                                     Json{{"current_password", kPassword}, {"new_password", "posted-pass"}}.dump(), auth);
    ASSERT_EQ(by_post.status, 200u) << by_post.body;
    EXPECT_EQ(by_post.body, R"({"success":true,"data":null})");
    // The change ended the tokens issued before it: the next change signs in anew.
    auto by_put = client_.put_json("/api/v1/auth/change-password",
                                   R"({"current_password":"posted-pass","new_password":"put-pass-2"})",
                                   login_as("lena", "posted-pass"));
    ASSERT_EQ(by_put.status, 200u) << by_put.body;
    // The call is itself the check, since login_as expects status 200.
    login_as("lena", "put-pass-2");
}

TEST_F(AuthApiTest, ATokenOfADeletedAccountIsRefused) {
    seed_user("jack", UserRole::Viewer);
    const auto auth = login_as("jack");
    // The token is still correctly signed and has not expired. It is refused because the account
    // it names can no longer be found.
    exec("DELETE FROM users");
    auto r = client_.get("/api/v1/auth/me", auth);
    EXPECT_EQ(r.status, 401u);
    EXPECT_EQ(body(r)["error"], "Invalid authentication token");
}

// Lowers the limit from the fixture's default of 1000 to 3 attempts per minute, few enough for a
// test to use up.
class LoginLimitTest : public AuthApiTest {
protected:
    LoginLimitTest() : AuthApiTest(3) {}
};

// The count runs login 1, register 2, login 3, and the fourth request gets 429. The two empty
// bodies are answered with 422 and still count, so malformed requests use up the limit too.
TEST_F(LoginLimitTest, LoginAndRegisterShareTheirOwnLimit) {
    seed_user("kim", UserRole::Viewer);
    const auto auth = login_as("kim");
    EXPECT_EQ(client_.post_json("/api/v1/auth/register", "{}").status, 422u);
    EXPECT_EQ(client_.post_json("/api/v1/auth/login", "{}").status, 422u);
    auto limited = client_.post_json("/api/v1/auth/login", "{}");
    EXPECT_EQ(limited.status, 429u);
    EXPECT_TRUE(limited.body.starts_with("Too Many Requests! Wait for ")) << limited.body;
    // Authenticated routes are not behind the login limit.
    EXPECT_EQ(client_.get("/api/v1/auth/me", auth).status, 200u);
}

// Guesses of the current password count against the login limit: once it is spent, neither a
// right guess nor a login gets through. Requests without a signed-in user are not counted.
TEST_F(LoginLimitTest, PasswordChangesCountAgainstTheLoginLimit) {
    seed_user("max", UserRole::Admin);
    const auto auth = login_as("max");  // 1 of 3
    const auto key = key_header(create_key(auth, Json::array()));
    // These six requests carry either no credentials or only a key. Had they been counted against
    // the limit of three, the guess after the loop would get 429 instead of 401. The new password
    // "y" is too short, yet the answer is 401 or 403, so the credentials are judged first.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client_.put_json("/api/v1/auth/change-password", R"({"current_password":"x","new_password":"y"})").status,
                  401u);
        EXPECT_EQ(client_.put_json("/api/v1/auth/change-password", R"({"current_password":"x","new_password":"y"})", key)
                      .status,
                  403u);
    }
    auto wrong = client_.put_json("/api/v1/auth/change-password",
                                  R"({"current_password":"wrong-guess","new_password":"long-enough"})", auth);
    EXPECT_EQ(wrong.status, 401u) << wrong.body;  // 2 of 3
    EXPECT_EQ(body(wrong)["error"], "Invalid current password");
    // Sent by POST while the guess before it used PUT: both methods draw on the same count.
    EXPECT_EQ(client_.post_json("/api/v1/auth/change-password",
                                R"({"current_password":"other-guess","new_password":"long-enough"})", auth)
                  .status,
              401u);  // 3 of 3
    // This time the current password is right, which shows that the limit is applied before the
    // password can have any effect.
    auto limited = client_.put_json(
        "/api/v1/auth/change-password", Json{{"current_password", kPassword}, {"new_password", "long-enough"}}.dump(), auth);
    EXPECT_EQ(limited.status, 429u);
    EXPECT_TRUE(limited.body.starts_with("Too Many Requests! Wait for ")) << limited.body;
    EXPECT_EQ(scalar("SELECT password_hash FROM users"), seeded_hash());
    // The right password does not help at login either, as logins and password changes share the
    // spent limit.
    EXPECT_EQ(client_.post_json("/api/v1/auth/login", Json{{"username", "max"}, {"password", kPassword}}.dump()).status,
              429u);
}

}  // namespace
}  // namespace velkora::test::authapi
