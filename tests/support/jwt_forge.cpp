/*
 * Builds signed three-part tokens from raw text, without checking that header and payload are JSON
 * or that the header's algorithm matches the digest used.
 */
#include "support/jwt_forge.hpp"

#include <openssl/hmac.h>

namespace velkora::test {

std::string b64url(std::string_view in) {
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes.
    // For 5 bytes that is 9; the call returns 8, and dropping one '=' leaves 7.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (auto& ch : out) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    return out;
}

std::string forge_token(std::string_view header, std::string_view payload, std::string_view secret, const EVP_MD* md) {
    std::string signing_input = b64url(header) + "." + b64url(payload);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(md, secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac, &len);
    return signing_input + "." + b64url(std::string_view(reinterpret_cast<char*>(mac), len));
}

}  // namespace velkora::test
