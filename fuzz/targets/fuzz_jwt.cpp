// Bearer-token verification: any text is a token or an error, never a crash; with the right
// key, a token we issue from fuzzed claims reads back to the same claims.
#include "infrastructure/crypto/jwt.hpp"
#include "shared/text/utf8.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace c = velkora::infra::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const c::JwtConfig config{"fuzzing-signing-phrase", std::string(c::kJwtIssuer), 24};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)c::verify_token(text, config);

    // The same bytes as claims: split into subject, name and role at the first two NULs.
    const auto a = text.find('\0');
    const auto b = a == std::string_view::npos ? a : text.find('\0', a + 1);
    // Claims come from stored accounts, which hold UTF-8 text only.
    if (b == std::string_view::npos || !velkora::shared::text::is_valid_utf8(text)) return 0;
    auto claims = c::TokenClaims::issue_now(std::string(text.substr(0, a)), std::string(text.substr(a + 1, b - a - 1)),
                                            std::string(text.substr(b + 1)), config);
    auto token = c::create_token(claims, config);
    if (!token) return 0;
    auto back = c::verify_token(*token, config);
    if (!back || back->sub != claims.sub || back->username != claims.username || back->role != claims.role) std::abort();
    return 0;
}
