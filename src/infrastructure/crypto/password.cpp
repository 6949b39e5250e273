/*
 * Hashes passwords with bcrypt through libcrypt and checks them later. Both directions cut the
 * password with the same helper and hand it to crypt_rn; hashing supplies a fresh random setting,
 * while verifying supplies the stored hash, which already carries its salt and cost. No state is
 * shared between calls: each allocates its own crypt_data.
 */
#include "infrastructure/crypto/password.hpp"

#include "infrastructure/crypto/secure_compare.hpp"

#include <crypt.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace velkora::infra::crypto {
namespace {

constexpr std::size_t kSaltBytes = 16;
// bcrypt only ever looks at the first 72 bytes; libcrypt refuses very long phrases outright,
// so cutting here keeps long passwords working with the same result.
constexpr std::size_t kBcryptMaxBytes = 72;

// The limit counts bytes, so a multi-byte character may be split; hashing and verifying cut at the
// same place, so the results still agree.
std::string phrase_of(std::string_view password) {
    return std::string(password.substr(0, kBcryptMaxBytes));
}

// The length test comes first and keeps the indexes in range. The variant letter at s[2] is left
// open, so "$2a$" and "$2y$" hashes pass as well as "$2b$".
bool is_bcrypt_text(std::string_view s) {
    return s.size() == 60 && s[0] == '$' && s[1] == '2' && s[3] == '$' && s[6] == '$';
}

std::string errno_text(const char* what) {
    int err = errno;
    return std::string(what) + ": " + (err ? std::strerror(err) : "unknown error");
}

}  // namespace

std::expected<std::string, std::string> hash_password(std::string_view password) {
    std::array<unsigned char, kSaltBytes> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return std::unexpected("random source failed");

    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
    // Cleared so that errno_text reports this call's error and not one left by earlier code.
    errno = 0;
    if (!crypt_gensalt_rn("$2b$", kBcryptCost, reinterpret_cast<const char*>(salt.data()),
                          static_cast<int>(salt.size()), setting.data(), static_cast<int>(setting.size())))
        return std::unexpected(errno_text("bcrypt salt generation failed"));

    auto data = std::make_unique<crypt_data>();
    std::string phrase = phrase_of(password);
    errno = 0;
    const char* out = crypt_rn(phrase.c_str(), setting.data(), data.get(), sizeof(crypt_data));
    // libcrypt signals failure with null or with a text starting with '*', which no real hash
    // does.
    if (!out || out[0] == '*') return std::unexpected(errno_text("bcrypt hashing failed"));
    return std::string(out);
}

std::expected<bool, std::string> verify_password(std::string_view password, std::string_view stored_hash) {
    if (!is_bcrypt_text(stored_hash)) return std::unexpected("invalid bcrypt hash");
    auto data = std::make_unique<crypt_data>();
    std::string phrase = phrase_of(password);
    // crypt_rn needs a terminated string, which a string_view does not promise.
    std::string setting(stored_hash);
    const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
    if (!out || out[0] == '*') return std::unexpected("invalid bcrypt hash");
    return constant_time_equals(out, stored_hash);
}

}  // namespace velkora::infra::crypto
