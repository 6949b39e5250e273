#pragma once
// Password hashing with bcrypt ("$2b$", cost 12) through libcrypt.
#include <expected>
#include <string>
#include <string_view>

namespace velkora::infra::crypto {

inline constexpr unsigned long kBcryptCost = 12;

// The 60-character "$2b$12$..." text, or the hashing facility's error text.
std::expected<std::string, std::string> hash_password(std::string_view password);

// Standard bcrypt verification: salt and cost come from `stored_hash`. A stored text that is
// not a bcrypt hash is an error, not a mismatch.
std::expected<bool, std::string> verify_password(std::string_view password, std::string_view stored_hash);

}  // namespace velkora::infra::crypto
