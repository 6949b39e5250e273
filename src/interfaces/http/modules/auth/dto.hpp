#pragma once
// Bodies of the login, registration and password endpoints, and their answers.
#include "interfaces/http/common/api_response.hpp"
#include "shared/json/value.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace velkora::domain {
struct User;
}

namespace velkora::http::openapi {
struct Component;
}

namespace velkora::http::auth {

struct LoginRequest {
    std::string username;  // the user name or the e-mail address
    std::string password;

    static std::expected<LoginRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

struct RegisterRequest {
    std::string username;
    std::string email;
    std::string password;

    static std::expected<RegisterRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

struct ChangePasswordRequest {
    std::string current_password;
    std::string new_password;

    static std::expected<ChangePasswordRequest, shared::json::Error> from_json(const shared::json::Value& value);
};

struct UserInfo {
    std::string id;
    std::string username;
    std::string email;
    std::string role;

    static UserInfo of(const domain::User& user);
};
void to_json(Json& j, const UserInfo& info);

struct LoginResponse {
    std::string token;
    std::string token_type = "Bearer";
    std::int64_t expires_in = 0;  // seconds
    UserInfo user;
};
void to_json(Json& j, const LoginResponse& response);

// The records above that the API documents, each named and described by its field table.
std::vector<openapi::Component> documented_records();

}  // namespace velkora::http::auth
