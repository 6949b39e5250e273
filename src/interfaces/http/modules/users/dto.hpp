#pragma once
// Bodies, query and answer form of the user-management endpoints. The password hash never
// leaves the server.
#include "domain/user/user.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "shared/json/value.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace velkora::http {
class QueryReader;
}

namespace velkora::http::openapi {
struct Component;
struct Parameter;
}

namespace velkora::http::users {

struct ListUsersParams {
    std::optional<std::string> search;
    std::optional<std::string> role;  // a role word; anything but admin/operator lists viewers
    std::uint32_t page = 1;
    std::uint32_t page_size = 20;
    std::optional<std::string> sort_by;

    static ListUsersParams read_query(QueryReader& reader);
    static std::vector<openapi::Parameter> parameters();  // from the table that reads it
    domain::GetUserDto to_query() const;
};

// "admin" and "operator" in any letter case; every other word is a viewer.
domain::UserRole role_filter(std::string_view word);

struct CreateUserRequest {
    std::string username;
    std::string email;
    std::string password;  // clear text, only hashed
    std::string role = "viewer";

    static std::expected<CreateUserRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

struct UpdateUserRequest {
    std::optional<std::string> username;
    std::optional<std::string> email;
    std::optional<std::string> role;
    std::optional<bool> is_active;

    static std::expected<UpdateUserRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

struct UserDto {
    std::string id;
    std::string username;
    std::string email;
    std::string role;
    bool is_active = true;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> last_login_at;  // left out of the JSON when absent

    static UserDto of(const domain::User& user);
};
void to_json(Json& j, const UserDto& user);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::users
