#pragma once
// The password scheme the identity services use (bcrypt in the server), wired in by the server.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace velkora::app {

struct PasswordHashing {
    // The stored text of a new password, or the scheme's error text.
    std::function<std::expected<std::string, std::string>(std::string_view password)> hash;
    // Whether `password` matches `stored`; a stored text the scheme cannot use matches nothing.
    std::function<bool(std::string_view password, std::string_view stored)> matches;
};

}  // namespace velkora::app
