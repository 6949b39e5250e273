#pragma once
// Operator accounts of the REST API and the dashboard, and what their lists and changes take.
#include "shared/text/enum_text.hpp"
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

using shared::UtcTime;

enum class UserRole { Admin, Operator, Viewer };

constexpr auto enum_names(UserRole) {
    using enum UserRole;
    using N = shared::EnumName<UserRole>;
    return std::array{N{Admin, "admin"}, N{Operator, "operator"}, N{Viewer, "viewer"}};
}

// "admin", "operator", "viewer".
inline std::string_view to_string(UserRole r) { return shared::enum_name(r); }
// Exact, case-sensitive; nullopt for anything else.
inline std::optional<UserRole> parse_user_role(std::string_view text) { return shared::parse_enum<UserRole>(text); }

struct User {
    std::string id;  // UUID v4, lower-case hyphenated
    std::string username;
    std::string email;
    std::string password_hash;  // bcrypt
    UserRole role = UserRole::Viewer;
    bool is_active = true;
    UtcTime created_at{};
    UtcTime updated_at{};
    std::optional<UtcTime> last_login_at = std::nullopt;
    // The last password change or disabling: tokens issued before it are void.
    std::optional<UtcTime> credentials_changed_at = std::nullopt;
    // Raised by each password change and disabling; a token carries the value it was issued under.
    std::int64_t credentials_generation = 0;

    bool operator==(const User&) const = default;
};

struct GetUserDto {
    std::optional<std::string> search = std::nullopt;  // matched against username and email
    std::optional<UserRole> role = std::nullopt;
    std::optional<std::uint32_t> page = std::nullopt;
    std::optional<std::uint32_t> page_size = std::nullopt;
    std::optional<std::string> sort_by = std::nullopt;  // "role", "email", "username"; else newest first
};

// Absent members keep their stored value.
struct UpdateUserDto {
    std::optional<std::string> username = std::nullopt;
    std::optional<std::string> email = std::nullopt;
    std::optional<UserRole> role = std::nullopt;
    std::optional<bool> is_active = std::nullopt;
};

struct UserPage {
    std::vector<User> items;
    std::uint64_t total = 0;  // all matching accounts
    std::uint32_t page = 1;
    std::uint32_t limit = 20;
    std::uint32_t total_pages = 0;
};

}  // namespace velkora::domain
