/*
 * Draws random bytes from OpenSSL and UUIDs from Boost, and renders bytes as hexadecimal text.
 */
#include "infrastructure/crypto/random.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <openssl/rand.h>

#include <stdexcept>

namespace velkora::infra::crypto {

std::vector<unsigned char> random_bytes(std::size_t n) {
    std::vector<unsigned char> out(n);
    // Zero bytes skip the generator, as an empty vector's data() may be null.
    if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1)
        throw std::runtime_error("random source failed");
    return out;
}

std::string new_uuid_v4() {
    // One generator per thread: it reads OS entropy and needs no lock.
    thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte gives two digits: 0xAF adds 'a' (0xAF >> 4 is 10), then 'f' (0xAF & 0x0f is
        // 15).
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0f];
    }
    return out;
}

}  // namespace velkora::infra::crypto
