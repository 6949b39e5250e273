#pragma once
// The authentication, API-key and user routes on a real server over a migrated temp database.
#include "domain/user/user.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "integration/database/db_test_support.hpp"
#include "support/http_client.hpp"
#include "support/http_test_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velkora::test::authapi {

using Json = nlohmann::json;
namespace db = infra::db;

inline constexpr std::string_view kPassword = "correct-horse";
extern const infra::crypto::JwtConfig kJwt;

// bcrypt at cost 12 is slow on purpose: seeded accounts share one hash of kPassword.
const std::string& seeded_hash();

class TrackedAuthStore;

class AuthApiTest : public ::testing::Test {
protected:
    explicit AuthApiTest(std::uint32_t login_attempts_per_minute = 1000);
    ~AuthApiTest() override;

    // An account with kPassword; returns its id.
    std::string seed_user(const std::string& name, domain::UserRole role, bool active = true);

    // The "Authorization" header of a fresh login (which must succeed).
    test::HeaderList login_as(const std::string& name, std::string_view password = kPassword);

    static test::HeaderList key_header(const std::string& key) { return {{"authorization", key}}; }

    // A new key of the caller; returns the full key text.
    std::string create_key(const test::HeaderList& auth, const Json& scopes);

    static Json body(const test::HttpResponse& r);

    std::string scalar(const std::string& sql);
    void exec(const std::string& sql);

    db::testing::TempDir dir_;
    db::DbConnection db_;
    std::shared_ptr<TrackedAuthStore> auth_store_;
    TestHttpServer server_;
    HttpClient client_;

private:
    static db::DbConnection open_migrated(const std::string& path);
    http::Handler service(std::uint32_t login_attempts_per_minute);
};

}  // namespace velkora::test::authapi
