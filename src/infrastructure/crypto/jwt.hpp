#pragma once
// HS256 access tokens (libjwt). Claims: sub, username, role, exp, iat, iss, and gen (the account's
// credentials generation when issued; tokens issued before it existed carry none).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::infra::crypto {

inline constexpr std::string_view kJwtIssuer = "velkora-csms";
// Verification accepts a token up to this long after its `exp` (the middleware then answers
// "Token has expired" instead of "Invalid authentication token"), and up to this long before
// its `iat` or `nbf` (clocks of the issuing servers may differ a little).
inline constexpr std::int64_t kJwtLeewaySeconds = 60;

struct JwtConfig {
    std::string secret;  // its UTF-8 bytes are the HMAC key
    std::string issuer{kJwtIssuer};
    std::int64_t expiration_hours = 24;
};

struct TokenClaims {
    std::string sub;
    std::string username;
    std::string role;
    std::int64_t exp = 0;
    std::int64_t iat = 0;
    std::string iss;
    std::optional<std::int64_t> nbf;  // read when present; tokens issued here carry none
    std::optional<std::int64_t> gen;  // written and read when present

    // Claims for a token issued now: exp - iat == expiration_hours * 3600.
    static TokenClaims issue_now(std::string user_id, std::string username, std::string role,
                                 const JwtConfig& config, std::optional<std::int64_t> generation = std::nullopt);
    // True when `exp` lies before the current whole second.
    bool is_expired() const;
};

std::expected<std::string, std::string> create_token(const TokenClaims& claims, const JwtConfig& config);
std::expected<std::string, std::string> create_token(std::string user_id, std::string username,
                                                     std::string role, const JwtConfig& config,
                                                     std::optional<std::int64_t> generation = std::nullopt);

// Checks the compact form, alg == HS256, the signature, the six claims (types, no duplicates),
// a present gen (an integer), exp within the leeway, iat and a present nbf not later than the leeway ahead, and the exact
// issuer. Error texts are for logs/tests only.
std::expected<TokenClaims, std::string> verify_token(std::string_view token, const JwtConfig& config);

}  // namespace velkora::infra::crypto
