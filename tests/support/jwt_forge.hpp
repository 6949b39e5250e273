#pragma once
// Tokens signed by hand, so tests can make every header and payload shape.
#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace velkora::test {

std::string b64url(std::string_view in);
// header.payload.signature, HMAC with `md` over the first two under `secret`.
std::string forge_token(std::string_view header, std::string_view payload, std::string_view secret,
                        const EVP_MD* md = EVP_sha256());

inline constexpr std::string_view kHs256Header = R"({"alg":"HS256","typ":"JWT"})";

}  // namespace velkora::test
