#include "interfaces/http/modules/auth/dto.hpp"

#include "domain/user/user.hpp"
#include "interfaces/http/common/body_record.hpp"

namespace velkora::http::auth {

std::expected<LoginRequest, shared::json::Error> LoginRequest::from_json(const shared::json::Value& value) {
    auto record = BodyRecord::open(value, "LoginRequest", {"username", "password"});
    if (!record) return std::unexpected(std::move(record.error()));
    auto username = record->required("username", read_string);
    if (!username) return std::unexpected(std::move(username.error()));
    auto password = record->required("password", read_string);
    if (!password) return std::unexpected(std::move(password.error()));
    return LoginRequest{std::move(*username), std::move(*password)};
}

std::expected<RegisterRequest, shared::json::Error> RegisterRequest::from_json(const shared::json::Value& value) {
    auto record = BodyRecord::open(value, "RegisterRequest", {"username", "email", "password"});
    if (!record) return std::unexpected(std::move(record.error()));
    auto username = record->required("username", read_string);
    if (!username) return std::unexpected(std::move(username.error()));
    auto email = record->required("email", read_string);
    if (!email) return std::unexpected(std::move(email.error()));
    auto password = record->required("password", read_string);
    if (!password) return std::unexpected(std::move(password.error()));
    return RegisterRequest{std::move(*username), std::move(*email), std::move(*password)};
}

std::expected<ChangePasswordRequest, shared::json::Error> ChangePasswordRequest::from_json(
    const shared::json::Value& value) {
    auto record = BodyRecord::open(value, "ChangePasswordRequest", {"current_password", "new_password"});
    if (!record) return std::unexpected(std::move(record.error()));
    auto current = record->required("current_password", read_string);
    if (!current) return std::unexpected(std::move(current.error()));
    auto replacement = record->required("new_password", read_string);
    if (!replacement) return std::unexpected(std::move(replacement.error()));
    return ChangePasswordRequest{std::move(*current), std::move(*replacement)};
}

UserInfo UserInfo::of(const domain::User& user) {
    return UserInfo{user.id, user.username, user.email, std::string(domain::to_string(user.role))};
}

void to_json(Json& j, const UserInfo& info) {
    j = Json::object();
    j["id"] = info.id;
    j["username"] = info.username;
    j["email"] = info.email;
    j["role"] = info.role;
}

void to_json(Json& j, const LoginResponse& response) {
    j = Json::object();
    j["token"] = response.token;
    j["token_type"] = response.token_type;
    j["expires_in"] = response.expires_in;
    j["user"] = Json(response.user);
}

}  // namespace velkora::http::auth
