/*
 * Checks password hashing, API key generation and JWT handling through their public functions.
 * Password and key tests compare results with fixed formats and with each other. The token tests
 * go two ways: one creates a token and verifies it, the others sign hand-written claims with
 * forge_token, which lets them present payloads that create_token would not produce. Forged and
 * created tokens are verified against the same shared configuration, so secret and issuer have to
 * match it wherever a token is meant to pass.
 */
#include "infrastructure/crypto/api_key.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/secure_compare.hpp"
#include "support/jwt_forge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>

namespace c = velkora::infra::crypto;

namespace {

using velkora::test::b64url;
using velkora::test::forge_token;

// Whole seconds since the Unix epoch, the unit of `exp`, `iat` and `nbf` in a JWT.
std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// `iat` is set an hour before `exp`, so an expiry of now + 3600 gives a token issued now, and one
// that has just expired was issued about an hour ago. Neither trips the check on future issue
// times.
std::string claims_json(std::int64_t exp, std::string_view iss = "velkora-csms") {
    return R"({"sub":"u1","username":"alice","role":"admin","exp":)" + std::to_string(exp) + R"(,"iat":)" +
           std::to_string(exp - 3600) + R"(,"iss":")" + std::string(iss) + R"("})";
}

// Claims with the given `iat` and, when given, `nbf` (its JSON text).
std::string timed_claims(std::int64_t exp, std::int64_t iat, std::optional<std::string> nbf) {
    // The object is left open here so that `nbf` can still be appended; the closing brace is added
    // on return.
    std::string out = R"({"sub":"u1","username":"alice","role":"admin","exp":)" + std::to_string(exp) +
                      R"(,"iat":)" + std::to_string(iat) + R"(,"iss":"velkora-csms")";
    // Inserted as raw JSON text, not as a quoted string, so a caller can pass a number or a value
    // of the wrong type such as "soon" with its quotes.
    if (nbf) out += R"(,"nbf":)" + *nbf;
    return out + "}";
}

// The last value is the token lifetime in hours: RoundTrip expects `exp` - `iat` to be 24 * 3600 =
// 86400 seconds.
const c::JwtConfig kConfig{"test-secret", "velkora-csms", 24};
constexpr std::string_view kHs256 = velkora::test::kHs256Header;

}  // namespace

TEST(Password, HashIsBcrypt2bCost12AndVerifies) {
    auto h1 = c::hash_password("s3cret!");
    auto h2 = c::hash_password("s3cret!");
    ASSERT_TRUE(h1 && h2) << (h1 ? h2.error() : h1.error());
    // A bcrypt string is 7 characters of version and cost, 22 of salt and 31 of digest, 60 in
    // total.
    EXPECT_EQ(h1->size(), 60u);
    EXPECT_EQ(h1->substr(0, 7), "$2b$12$");
    EXPECT_NE(*h1, *h2);  // fresh salt each time
    EXPECT_EQ(c::verify_password("s3cret!", *h1), true);
    EXPECT_EQ(c::verify_password("s3cret!", *h2), true);
    // A wrong password is a successful check with the value false, while a malformed hash is an
    // error with no value. Callers have to tell the two apart.
    EXPECT_EQ(c::verify_password("S3cret!", *h1), false);
    EXPECT_FALSE(c::verify_password("s3cret!", "not-a-hash").has_value());
}

// Both passwords share their first 72 bytes and differ only after them, at lengths of 80 and 672
// bytes. The hash of one must accept the other, and the long one must not turn into an error.
TEST(Password, OnlyTheFirst72BytesCount) {
    std::string a(72, 'x'), b(72, 'x');
    a += "tail-one";
    b += std::string(600, 'y');  // longer than libcrypt would take on its own
    auto h = c::hash_password(a);
    ASSERT_TRUE(h);
    EXPECT_EQ(c::verify_password(b, *h), true);
}

TEST(SecureCompare, Equality) {
    EXPECT_TRUE(c::constant_time_equals("abc", "abc"));
    EXPECT_FALSE(c::constant_time_equals("abc", "abd"));
    // One text is a prefix of the other, so comparing only the common length would wrongly report
    // a match. These checks cover the result, not the timing.
    EXPECT_FALSE(c::constant_time_equals("abc", "abcd"));
    EXPECT_TRUE(c::constant_time_equals("", ""));
}

TEST(ApiKey, SlugRules) {
    struct Case { std::string name; std::string slug; };
    // Runs of spaces, underscores and dashes become one "-", letters are lowercased, and dashes at
    // either end go. A name with no usable characters gives an empty slug. The limit is 24
    // characters, and trimming has to follow the cut: 23 letters plus " b" become 25 characters,
    // are cut to 24 ending in "-", and end up as 23.
    std::vector<Case> cases{
        {"My  API__Key", "my-api-key"},
        {"Ключ доступа", ""},
        {"----", ""},
        {"", ""},
        {std::string(30, 'A'), std::string(24, 'a')},
        {std::string(23, 'a') + " b", std::string(23, 'a')},  // the cut leaves a trailing "-"
        {"-Edge- case-", "edge-case"},
    };
    for (auto& tc : cases) EXPECT_EQ(c::api_key_slug(tc.name), tc.slug) << tc.name;
}

TEST(ApiKey, FormatHashAndDisplayPrefix) {
    auto k = c::generate_api_key("My  API__Key", std::string("user-1"), {"read", "write"});
    EXPECT_TRUE(std::regex_match(k.key, std::regex("vkocpp_my-api-key_[0-9a-f]{32}"))) << k.key;
    // "vkocpp_" is 7 characters and "my-api-key_" 11, so the random part starts at 18. The display
    // prefix shows only its first 8 of 32 hex digits.
    EXPECT_EQ(k.info.prefix, "vkocpp_my-api-key_" + k.key.substr(18, 8) + "...");
    EXPECT_EQ(k.info.key_hash, c::hash_api_key(k.key));
    EXPECT_TRUE(std::regex_match(k.info.key_hash, std::regex("[0-9a-f]{64}")));
    // The pattern is that of a version 4 UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(k.info.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(k.info.user_id, "user-1");
    EXPECT_EQ(k.info.scopes, (std::vector<std::string>{"read", "write"}));
    EXPECT_TRUE(k.info.is_active);
    EXPECT_FALSE(k.info.expires_at || k.info.last_used_at);

    // This name has an empty slug, so the slug and its separator both drop out: 7 + 32 = 39
    // characters for the key and 7 + 8 + 3 = 18 for the display prefix.
    auto bare = c::generate_api_key("Ключ", std::nullopt, {});
    EXPECT_EQ(bare.key.size(), 39u);
    EXPECT_EQ(bare.info.prefix.size(), 18u);
    EXPECT_EQ(bare.info.prefix, "vkocpp_" + bare.key.substr(7, 8) + "...");

    // The same name must still give a new key and a new id, so neither may be derived from the
    // name.
    auto other = c::generate_api_key("My  API__Key", std::nullopt, {});
    EXPECT_NE(other.key, k.key);
    EXPECT_NE(other.info.id, k.info.id);
}

TEST(ApiKey, HashIsSha256OfTheExactText) {
    // The well-known SHA-256 digest of "abc" pins the algorithm and the lowercase hex form. The
    // second check shows that case is not folded before hashing.
    EXPECT_EQ(c::hash_api_key("abc"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
    EXPECT_NE(c::hash_api_key("vkocpp_abcdef"), c::hash_api_key("vkocpp_abcdeF"));
}

TEST(Jwt, RoundTrip) {
    auto token = c::create_token("u1", "alice", "operator", kConfig);
    ASSERT_TRUE(token) << token.error();
    auto claims = c::verify_token(*token, kConfig);
    ASSERT_TRUE(claims) << claims.error();
    EXPECT_EQ(claims->sub, "u1");
    EXPECT_EQ(claims->username, "alice");
    EXPECT_EQ(claims->role, "operator");
    EXPECT_EQ(claims->iss, "velkora-csms");
    EXPECT_EQ(claims->exp - claims->iat, 86400);
    EXPECT_FALSE(claims->is_expired());
    // `gen` is optional: it stays empty unless create_token is given a generation, and then comes
    // back unchanged.
    EXPECT_FALSE(claims->gen);

    auto with_generation = c::verify_token(*c::create_token("u1", "alice", "operator", kConfig, 7), kConfig);
    ASSERT_TRUE(with_generation) << with_generation.error();
    EXPECT_EQ(with_generation->gen, 7);
}

// Verification tolerates 60 seconds past `exp`, but is_expired() does not. A token 30 seconds past
// its expiry therefore verifies and still reports itself expired, while one 61 seconds past is
// refused.
TEST(Jwt, ExpiryAndLeeway) {
    auto in_leeway = c::verify_token(forge_token(kHs256, claims_json(now_s() - 30), "test-secret"), kConfig);
    ASSERT_TRUE(in_leeway) << in_leeway.error();
    EXPECT_TRUE(in_leeway->is_expired());
    EXPECT_FALSE(c::verify_token(forge_token(kHs256, claims_json(now_s() - 61), "test-secret"), kConfig));
    auto right_now = c::verify_token(forge_token(kHs256, claims_json(now_s() + 1), "test-secret"), kConfig);
    ASSERT_TRUE(right_now);
    EXPECT_FALSE(right_now->is_expired());
}

// Clocks of issuers may run a little ahead: up to a minute of `iat` and `nbf` in the future is taken.
TEST(Jwt, IssuedAtAndNotBeforeWithinTheLeeway) {
    const std::int64_t exp = now_s() + 3600;
    // In turn: `iat` 30 seconds ahead without `nbf`, `nbf` 30 seconds ahead, and both a minute in
    // the past.
    for (const auto& payload : {timed_claims(exp, now_s() + 30, std::nullopt),
                                timed_claims(exp, now_s(), std::to_string(now_s() + 30)),
                                timed_claims(exp, now_s() - 60, std::to_string(now_s() - 60))}) {
        auto claims = c::verify_token(forge_token(kHs256, payload, "test-secret"), kConfig);
        EXPECT_TRUE(claims) << payload << ": " << (claims ? "" : claims.error());
    }
}

TEST(Jwt, RefusedTokens) {
    std::int64_t exp = now_s() + 3600;
    auto good = forge_token(kHs256, claims_json(exp), "test-secret");
    // Proves that the unmodified token passes, so a refusal below comes from what the case changes
    // and not from the shared claims or secret.
    ASSERT_TRUE(c::verify_token(good, kConfig));
    struct Case { std::string name; std::string token; };
    // The tampered token keeps the header and signature of the good one and swaps in a payload
    // with `exp` one second later. The HS384 and HS512 tokens are signed with the right secret and
    // a matching digest, so only their algorithm can be the reason for refusal. The 90-second
    // cases lie just beyond the one-minute leeway, the year-ahead ones far beyond it.
    std::vector<Case> cases{
        {"wrong secret", forge_token(kHs256, claims_json(exp), "other-secret")},
        {"tampered payload", good.substr(0, good.find('.') + 1) + b64url(claims_json(exp + 1)) +
                                 good.substr(good.rfind('.'))},
        {"HS384", forge_token(R"({"alg":"HS384","typ":"JWT"})", claims_json(exp), "test-secret", EVP_sha384())},
        {"HS512", forge_token(R"({"alg":"HS512","typ":"JWT"})", claims_json(exp), "test-secret", EVP_sha512())},
        {"alg none", b64url(R"({"alg":"none","typ":"JWT"})") + "." + b64url(claims_json(exp)) + "."},
        {"no alg", forge_token(R"({"typ":"JWT"})", claims_json(exp), "test-secret")},
        {"wrong issuer", forge_token(kHs256, claims_json(exp, "other"), "test-secret")},
        {"issuer case", forge_token(kHs256, claims_json(exp, "Velkora-CSMS"), "test-secret")},
        {"missing iat", forge_token(kHs256, R"({"sub":"u","username":"a","role":"admin","exp":)" + std::to_string(exp) +
                                                R"(,"iss":"velkora-csms"})", "test-secret")},
        {"fractional exp", forge_token(kHs256, R"({"sub":"u","username":"a","role":"admin","exp":)" + std::to_string(exp) +
                                                   R"(.5,"iat":1,"iss":"velkora-csms"})", "test-secret")},
        {"duplicate member", forge_token(kHs256, R"({"sub":"u","sub":"v","username":"a","role":"admin","exp":)" +
                                                     std::to_string(exp) + R"(,"iat":1,"iss":"velkora-csms"})", "test-secret")},
        {"iat a year ahead", forge_token(kHs256, timed_claims(exp, now_s() + 365 * 86400, std::nullopt), "test-secret")},
        {"iat past the leeway", forge_token(kHs256, timed_claims(exp, now_s() + 90, std::nullopt), "test-secret")},
        {"nbf a year ahead", forge_token(kHs256, timed_claims(exp, now_s(), std::to_string(now_s() + 365 * 86400)), "test-secret")},
        {"nbf past the leeway", forge_token(kHs256, timed_claims(exp, now_s(), std::to_string(now_s() + 90)), "test-secret")},
        {"nbf not a number", forge_token(kHs256, timed_claims(exp, now_s(), R"("soon")"), "test-secret")},
        {"gen not a number", forge_token(kHs256, R"({"sub":"u","username":"a","role":"admin","exp":)" + std::to_string(exp) +
                                                     R"(,"iat":1,"iss":"velkora-csms","gen":"1"})", "test-secret")},
        {"garbage", "not.a.token"},
        {"two parts", "abc.def"},
        {"empty", ""},
    };
    for (auto& tc : cases) EXPECT_FALSE(c::verify_token(tc.token, kConfig)) << tc.name;
}
