#pragma once
// The password scheme the identity services use (bcrypt in the server), wired in by the server.
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::app {

struct PasswordHashing {
    // The stored text of a new password, or the scheme's error text.
    std::function<std::expected<std::string, std::string>(std::string_view password)> hash;
    // Whether `password` matches `stored`; a stored text the scheme cannot use matches nothing.
    std::function<bool(std::string_view password, std::string_view stored)> matches;
};

// The scheme reads at most this many bytes of a password and stops at a NUL byte: a longer
// password, or one holding a NUL byte, would be compared only in part.
inline constexpr std::size_t kPasswordMaxBytes = 72;

// Why `password` would be compared only in part, as a rule's words; none when it is compared whole.
std::optional<std::string_view> partly_compared(std::string_view password);

// `matches`, and false for a password that would be compared only in part: such a password was
// never stored, so only a prefix of it could match.
bool matches_whole(const PasswordHashing& hashing, std::string_view password, std::string_view stored);

}  // namespace velkora::app
