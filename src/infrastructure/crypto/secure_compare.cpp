#include "infrastructure/crypto/secure_compare.hpp"

#include <openssl/crypto.h>

namespace velkora::infra::crypto {

bool constant_time_equals(std::string_view a, std::string_view b) noexcept {
    // The length of a hash or key is not secret; only its content is.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velkora::infra::crypto
