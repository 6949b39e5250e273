/*
 * Keeps passwords that the scheme would read only in part from ever counting as a match.
 */
#include "application/identity/password_hashing.hpp"

namespace velkora::app {

static_assert(kPasswordMaxBytes == 72, "the rule's words name the limit");

std::optional<std::string_view> partly_compared(std::string_view password) {
    if (password.size() > kPasswordMaxBytes) return "password must be at most 72 bytes";
    if (password.find('\0') != std::string_view::npos) return "password must not contain a NUL character";
    return std::nullopt;
}

bool matches_whole(const PasswordHashing& hashing, std::string_view password, std::string_view stored) {
    // An unset matches function also gives false, because calling an empty std::function would
    // throw std::bad_function_call.
    if (partly_compared(password) || !hashing.matches) return false;
    return hashing.matches(password, stored);
}

}  // namespace velkora::app
