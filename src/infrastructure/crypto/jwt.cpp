/*
 * Issues and checks HS256 tokens through libjwt. The shorter create_token has
 * TokenClaims::issue_now stamp the times, then hands the claims to the longer one, which writes
 * them as JSON and signs them. verify_token goes the other way: signature and algorithm first,
 * then the strict reading of the payload by read_claims, and last the times and the issuer.
 * Failures come back as text in std::expected, and no state is kept between calls.
 */
#include "infrastructure/crypto/jwt.hpp"

#include "shared/json/read.hpp"

#include <jwt.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

namespace velkora::infra::crypto {
namespace {

// Lets JwtPtr release the libjwt object on each return path, including the early error returns.
struct JwtFree {
    void operator()(jwt_t* j) const { jwt_free(j); }
};
using JwtPtr = std::unique_ptr<jwt_t, JwtFree>;

std::int64_t now_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Decodes unpadded base64url; a "=" counts as an invalid character and gives none.
std::optional<std::string> base64url_decode(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    // A single character left over after groups of four carries only 6 bits, too few for a byte,
    // so no valid encoding has that length.
    if (in.size() % 4 == 1) return std::nullopt;
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = value(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // A byte is taken as soon as 8 bits are waiting. For "TWE" the values 19, 22 and 4 give 18
        // bits: "M" after the second character, "a" after the third, and the last 2 bits are
        // dropped. Older bits shifted out of `acc` do no harm, since they have been written
        // already.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

// Reads the payload strictly: all six members, right kinds, none twice, and `nbf` and `gen` when
// present; others ignored.
std::expected<TokenClaims, std::string> read_claims(std::string_view payload_text) {
    namespace sj = shared::json;
    auto payload = sj::parse(payload_text);
    if (!payload) return std::unexpected(payload.error().text_with_path());
    const auto& r = sj::kStrictReader;
    if (auto object = r.object(*payload, "struct TokenClaims"); !object) return std::unexpected(object.error().text());

    TokenClaims claims;
    // Keeps the first failure: once it is set, the later reads do nothing, so the error names the
    // earliest bad member in the order of the calls below.
    std::optional<sj::Error> failure;
    auto text = [&](std::string_view name, std::string& out) {
        if (failure) return;
        auto member = r.required(*payload, name);
        auto value = member ? r.string(*member) : std::unexpected(member.error());
        if (value) out = std::move(*value);
        else failure = std::move(value.error().in_field(name));
    };
    auto integer = [&](std::string_view name, std::int64_t& out) {
        if (failure) return;
        auto member = r.required(*payload, name);
        auto value = member ? r.integer<std::int64_t>(*member) : std::unexpected(member.error());
        if (value) out = *value;
        else failure = std::move(value.error().in_field(name));
    };
    text("sub", claims.sub);
    text("username", claims.username);
    text("role", claims.role);
    integer("exp", claims.exp);
    integer("iat", claims.iat);
    text("iss", claims.iss);
    if (failure) return std::unexpected(failure->text_with_path());
    // The optional members go through `field` instead of `required`: an absent one leaves the
    // claim empty, while one of the wrong kind still fails the whole token.
    auto nbf = r.field(*payload, "nbf", [&](const sj::Value& v) { return r.integer<std::int64_t>(v); });
    if (!nbf) return std::unexpected(nbf.error().text_with_path());
    claims.nbf = *nbf;
    auto gen = r.field(*payload, "gen", [&](const sj::Value& v) { return r.integer<std::int64_t>(v); });
    if (!gen) return std::unexpected(gen.error().text_with_path());
    claims.gen = *gen;
    return claims;
}

}  // namespace

TokenClaims TokenClaims::issue_now(std::string user_id, std::string username, std::string role,
                                   const JwtConfig& config, std::optional<std::int64_t> generation) {
    // The clock is read once, so that `exp` and `iat` differ by exactly the configured lifetime:
    // 24 hours give `iat` + 86400.
    std::int64_t now = now_seconds();
    TokenClaims c;
    c.sub = std::move(user_id);
    c.username = std::move(username);
    c.role = std::move(role);
    c.iat = now;
    c.exp = now + config.expiration_hours * 3600;
    c.iss = config.issuer;
    c.gen = generation;
    return c;
}

// No leeway here, unlike in verify_token; a token whose `exp` equals the current second has not
// expired yet.
bool TokenClaims::is_expired() const { return exp < now_seconds(); }

std::expected<std::string, std::string> create_token(const TokenClaims& claims, const JwtConfig& config) {
    jwt_t* raw = nullptr;
    if (jwt_new(&raw) != 0) return std::unexpected("failed to create token");
    JwtPtr token(raw);

    nlohmann::ordered_json grants = {{"sub", claims.sub},     {"username", claims.username},
                                     {"role", claims.role},   {"exp", claims.exp},
                                     {"iat", claims.iat},     {"iss", claims.iss}};
    // Left out when there is no generation, so that the reader gets an empty `gen` back and not a
    // zero.
    if (claims.gen) grants["gen"] = *claims.gen;
    // Invalid UTF-8 in a claim is replaced in the output; with the default handler `dump` would
    // throw instead of reaching the error returns below.
    std::string grants_text = grants.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (jwt_add_grants_json(token.get(), grants_text.c_str()) != 0) return std::unexpected("failed to encode token claims");
    if (jwt_set_alg(token.get(), JWT_ALG_HS256, reinterpret_cast<const unsigned char*>(config.secret.data()),
                    static_cast<int>(config.secret.size())) != 0)
        return std::unexpected("failed to set the signing key");
    // libjwt hands over a C string that the caller must free, so it is owned here until it has
    // been copied.
    std::unique_ptr<char, decltype(&std::free)> encoded(jwt_encode_str(token.get()), &std::free);
    if (!encoded) return std::unexpected("failed to sign token");
    return std::string(encoded.get());
}

std::expected<std::string, std::string> create_token(std::string user_id, std::string username,
                                                     std::string role, const JwtConfig& config,
                                                     std::optional<std::int64_t> generation) {
    return create_token(
        TokenClaims::issue_now(std::move(user_id), std::move(username), std::move(role), config, generation), config);
}

std::expected<TokenClaims, std::string> verify_token(std::string_view token, const JwtConfig& config) {
    // Exactly two dots are required: "a.b" stops at the missing second dot and "a.b.c.d" at the
    // third. Both positions are used again below to cut out the payload.
    auto first_dot = token.find('.');
    auto second_dot = first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos || token.find('.', second_dot + 1) != std::string_view::npos)
        return std::unexpected("token is not in compact form");
    // Must come before the decode, since an empty secret leaves no key to verify the signature
    // with.
    if (config.secret.empty()) return std::unexpected("no signing key configured");

    // libjwt checks the encoding and the signature under the token's own algorithm ...
    std::string token_text(token);
    jwt_t* raw = nullptr;
    if (jwt_decode(&raw, token_text.c_str(), reinterpret_cast<const unsigned char*>(config.secret.data()),
                   static_cast<int>(config.secret.size())) != 0 ||
        !raw)
        return std::unexpected("token signature or encoding is invalid");
    JwtPtr decoded(raw);
    // ... and only HS256 is ours.
    if (jwt_get_alg(decoded.get()) != JWT_ALG_HS256) return std::unexpected("token algorithm is not HS256");

    // The payload is taken from the token text itself, the same characters the signature covers,
    // so that the strict reader judges what was signed and not libjwt's parsed form of it.
    auto payload = base64url_decode(token.substr(first_dot + 1, second_dot - first_dot - 1));
    if (!payload) return std::unexpected("token payload is not base64url");
    auto claims = read_claims(*payload);
    if (!claims) return claims;
    const auto now = now_seconds();
    // The leeway allows for clocks that disagree and widens the window at both ends: a token
    // passes through `exp` plus the leeway, and from `iat` or `nbf` minus the leeway.
    if (claims->exp < now - kJwtLeewaySeconds) return std::unexpected("token has expired");
    if (claims->iat > now + kJwtLeewaySeconds) return std::unexpected("token is issued in the future");
    if (claims->nbf && *claims->nbf > now + kJwtLeewaySeconds) return std::unexpected("token is not valid yet");
    if (claims->iss != config.issuer) return std::unexpected("token issuer does not match");
    return claims;
}

}  // namespace velkora::infra::crypto
