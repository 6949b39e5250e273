/*
 * Runs the authentication, API-key and user routes on a real HTTP server over a temporary migrated
 * database, and gives the tests helpers to prepare and inspect it. Requests travel through client_
 * to the server, while seed_user, exec and scalar go straight to the same database.
 * TrackedAuthStore stands between the route guards and the database store, so the destructor can
 * wait for background writes before it stops the server and closes the database.
 */
#include "auth_api_fixture.hpp"

#include "application/identity/user_service.hpp"
#include "infrastructure/crypto/api_key.hpp"
#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/random.hpp"
#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/entities/user_row.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/sql/db_store.hpp"
#include "interfaces/http/modules/api_keys/handlers.hpp"
#include "interfaces/http/modules/auth/handlers.hpp"
#include "interfaces/http/modules/users/handlers.hpp"
#include "interfaces/http/router/api_stack.hpp"
#include "interfaces/http/router/rate_limit.hpp"
#include "interfaces/http/router/route_binding.hpp"
#include "server/db_auth_store.hpp"
#include "server/rest_services.hpp"
#include "shared/async/runtime.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>

namespace velkora::test::authapi {

// Shared by the server and the tests, so a test can verify a token it was given. The 24 is the
// lifetime in hours: the tests expect 24 * 3600 = 86400 seconds.
const infra::crypto::JwtConfig kJwt{"integration-secret", "velkora-csms", 24};

// The server's store, counting the background last-used updates still running: the fixture
// waits for them before its runtime goes away.
class TrackedAuthStore final : public http::AuthStore {
public:
    explicit TrackedAuthStore(std::shared_ptr<const domain::storage::Store> store) : inner_(std::move(store)) {}

    boost::asio::awaitable<std::expected<std::optional<http::ApiKeyRecord>, std::string>> find_api_key_by_hash(
        std::string key_hash) override {
        co_return co_await inner_.find_api_key_by_hash(std::move(key_hash));
    }
    boost::asio::awaitable<std::expected<std::optional<http::UserRecord>, std::string>> find_user_by_id(
        std::string user_id) override {
        co_return co_await inner_.find_user_by_id(std::move(user_id));
    }
    boost::asio::awaitable<void> touch_api_key(std::string key_id, std::chrono::system_clock::time_point when) override {
        // Counted before the first suspension and released only after the inner update has
        // finished, so a non-zero value means that a write is still under way.
        ++pending_;
        co_await inner_.touch_api_key(std::move(key_id), when);
        --pending_;
    }

    // False when some update is still running after `limit`.
    bool wait_idle(std::chrono::milliseconds limit) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (pending_.load() != 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    server::DbAuthStore inner_;
    // Atomic because the updates change it while the thread that runs the destructor reads it.
    std::atomic<int> pending_{0};
};

// Computed on the first call and reused for the rest of the process. Tests also compare the stored
// hash with it to show that a refused password change wrote nothing.
const std::string& seeded_hash() {
    static const std::string hash = *infra::crypto::hash_password(kPassword);
    return hash;
}

// Relies on the order of the members in the class. The service call uses db_ and assigns
// auth_store_, so both must be declared before server_; were auth_store_ declared later, its own
// initialisation would come after that assignment and clear it. The client comes last because it
// needs the server's port.
AuthApiTest::AuthApiTest(std::uint32_t login_attempts_per_minute)
    : db_(open_migrated(dir_.file("auth.db"))),
      server_(service(login_attempts_per_minute)),
      client_(server_.port()) {}

AuthApiTest::~AuthApiTest() {
    // The order matters: pending updates finish while the server and the database still work, then
    // the server stops, and only then is the database closed.
    EXPECT_TRUE(auth_store_->wait_idle(std::chrono::seconds(5))) << "a last-used update did not finish";
    server_.stop_and_wait();
    db_.close();
}

std::string AuthApiTest::seed_user(const std::string& name, domain::UserRole role, bool active) {
    const auto now = shared::utc_now();
    db::UserRow row{.id = infra::crypto::new_uuid_v4(),
                    .username = name,
                    .email = name + "@example.com",
                    .password_hash = seeded_hash(),
                    .role = role,
                    .is_active = active,
                    .created_at = now,
                    .updated_at = now,
                    .last_login_at = std::nullopt};
    static const std::string sql = db::insert_sql<db::kUserTable>("users");
    auto done = db_.run_sync([&](SQLite::Database& c) { db::insert_row<db::kUserTable>(c, sql, row); });
    // A fatal assertion is not possible in a function that returns a value, so a failed insert is
    // recorded and the id is returned all the same.
    EXPECT_TRUE(done) << done.error().message();
    return row.id;
}

// Uses the real login route, so each call counts against the login limit and stamps the account's
// last login. If the answer holds no token string, the header carries an empty token.
test::HeaderList AuthApiTest::login_as(const std::string& name, std::string_view password) {
    auto r = client_.post_json("/api/v1/auth/login",
                               Json{{"username", name}, {"password", std::string(password)}}.dump());
    EXPECT_EQ(r.status, 200u) << r.body;
    auto token = Json::parse(r.body, nullptr, false)["data"]["token"];
    return {{"authorization", "Bearer " + (token.is_string() ? token.get<std::string>() : std::string())}};
}

std::string AuthApiTest::create_key(const test::HeaderList& auth, const Json& scopes) {
    auto r = client_.post_json("/api/v1/api-keys", Json{{"name", "ci robot"}, {"scopes", scopes}}.dump(), auth);
    EXPECT_EQ(r.status, 201u) << r.body;
    // An answer without the key field gives an empty string.
    return body(r)["data"].value("key", std::string());
}

// Parses with exceptions turned off, so a body that is not JSON gives a discarded value instead of
// throwing.
Json AuthApiTest::body(const test::HttpResponse& r) { return Json::parse(r.body, nullptr, false); }

// Returns the first column of the first row as text. A missing row, a null and a database error
// each become a marker string, so a test can compare everything with one string equality and sees
// the cause when it fails.
std::string AuthApiTest::scalar(const std::string& sql) {
    auto v = db_.run_sync([&](SQLite::Database& c) {
        SQLite::Statement st(c, sql);
        if (!st.executeStep()) return std::string("<no row>");
        return st.getColumn(0).isNull() ? std::string("NULL") : st.getColumn(0).getString();
    });
    return v ? *v : "<error: " + v.error().message() + ">";
}

void AuthApiTest::exec(const std::string& sql) {
    auto done = db_.run_sync([&](SQLite::Database& c) { c.exec(sql); });
    // The assertion leaves only this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(done) << done.error().message();
}

db::DbConnection AuthApiTest::open_migrated(const std::string& path) {
    log::set_filter("warn");
    auto connection = db::testing::open_db(path, db::testing::test_settings(8, 1));
    // Throws because this runs while the members are being initialised, where there is no usable
    // connection to go on with.
    if (auto up = db::Migrator::up_sync(connection); !up) throw std::runtime_error(up.error().message());
    return connection;
}

http::Handler AuthApiTest::service(std::uint32_t login_attempts_per_minute) {
    // One store object serves both the guards, through the tracked wrapper, and the REST services.
    auto repositories = std::make_shared<db::DbStore>(db_);
    auth_store_ = std::make_shared<TrackedAuthStore>(repositories);
    http::AuthState auth{kJwt, auth_store_};
    auto services = server::make_rest_services(db_, nullptr, std::make_shared<shared::BlockingPool>(2), repositories);
    // The same guards go to all three groups of routes, so the routes behind the login limit share
    // one limiter and one count.
    const http::RouteGuards guards(auth, http::make_rate_limiter("login", login_attempts_per_minute));
    http::Router router;
    http::bind_routes(router, http::auth::auth_routes(),
                      std::make_shared<const http::auth::AuthHandlerState>(http::auth::AuthHandlerState{services.accounts, kJwt}),
                      guards);
    http::bind_routes(router, http::api_keys::api_key_routes(),
                      std::make_shared<const http::api_keys::ApiKeyHandlerState>(services.api_keys, services.storage),
                      guards);
    http::bind_routes(router, http::users::user_routes(),
                      std::make_shared<const http::users::UserHandlerState>(services.users, services.storage), guards);
    http::ApiStackSettings settings;
    // Set far above what a test sends, so that a 429 in these tests can only come from the login
    // limiter.
    settings.api_requests_per_minute = 100000;
    return http::make_api_service(std::move(router), settings);
}

}  // namespace velkora::test::authapi
