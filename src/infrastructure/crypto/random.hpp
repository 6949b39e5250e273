#pragma once
// Cryptographically secure randomness: raw bytes and version-4 UUIDs.
#include <cstddef>
#include <string>
#include <vector>

namespace velkora::infra::crypto {

// `n` bytes from OpenSSL's CSPRNG (seeded from the OS); throws std::runtime_error if it fails.
std::vector<unsigned char> random_bytes(std::size_t n);

// A new random UUID, 36 lower-case characters with hyphens.
std::string new_uuid_v4();

// Lower-case hexadecimal, high nibble first.
std::string to_hex(const unsigned char* data, std::size_t size);

}  // namespace velkora::infra::crypto
