#include "interfaces/http/modules/auth/dto.hpp"

#include "domain/user/user.hpp"
#include "interfaces/http/common/body_record.hpp"

namespace velkora::http::auth {

std::expected<LoginRequest, shared::json::Error> LoginRequest::from_json(const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "LoginRequest", {"username", "password"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    LoginRequest out;
    fields->required("username", read_string, out.username);
    fields->required("password", read_string, out.password);
    return fields->finish(std::move(out));
}

std::expected<RegisterRequest, shared::json::Error> RegisterRequest::from_json(const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "RegisterRequest", {"username", "email", "password"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    RegisterRequest out;
    fields->required("username", read_string, out.username);
    fields->required("email", read_string, out.email);
    fields->required("password", read_string, out.password);
    return fields->finish(std::move(out));
}

std::expected<ChangePasswordRequest, shared::json::Error> ChangePasswordRequest::from_json(
    const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "ChangePasswordRequest", {"current_password", "new_password"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    ChangePasswordRequest out;
    fields->required("current_password", read_string, out.current_password);
    fields->required("new_password", read_string, out.new_password);
    return fields->finish(std::move(out));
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
