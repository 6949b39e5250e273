/*
 * Ties each auth record to its JSON form through one field table, so that reading, writing and the
 * documented schema share the same field names. A request arrives as a parsed value, and from_json
 * hands it to dto::read, which gives either the record or a JSON error; an answer leaves through
 * to_json and dto::write. The tables also yield the components for the API document. Rules on
 * content, such as the length of a password, are not checked here.
 */
#include "interfaces/http/modules/auth/dto.hpp"

#include "domain/user/user.hpp"
#include "interfaces/http/common/dto_table.hpp"

namespace velkora::http::auth {

constexpr auto describe(dto::Of<LoginRequest>) {
    return dto::record("LoginRequest", "", dto::required("username", &LoginRequest::username, dto::kString),
                       dto::required("password", &LoginRequest::password, dto::kString));
}

constexpr auto describe(dto::Of<RegisterRequest>) {
    using R = RegisterRequest;
    return dto::record("RegisterRequest", "", dto::required("username", &R::username, dto::kString),
                       dto::required("email", &R::email, dto::kString),
                       dto::required("password", &R::password, dto::kString));
}

constexpr auto describe(dto::Of<ChangePasswordRequest>) {
    using R = ChangePasswordRequest;
    return dto::record("ChangePasswordRequest", "",
                       dto::required("current_password", &R::current_password, dto::kString),
                       dto::required("new_password", &R::new_password, dto::kString));
}

constexpr auto describe(dto::Of<UserInfo>) {
    return dto::record("UserInfo", "", dto::required("id", &UserInfo::id, dto::kString),
                       dto::required("username", &UserInfo::username, dto::kString),
                       dto::required("email", &UserInfo::email, dto::kString),
                       dto::required("role", &UserInfo::role, dto::kString));
}

constexpr auto describe(dto::Of<LoginResponse>) {
    using R = LoginResponse;
    // "UserInfo" must be the name that the UserInfo table gives, since the nested user is
    // described by reference and not spelled out again.
    return dto::record("LoginResponse", "", dto::required("token", &R::token, dto::kString),
                       dto::required("token_type", &R::token_type, dto::kString),
                       dto::required("expires_in", &R::expires_in, dto::kInt64),
                       dto::required("user", &R::user, dto::ref("UserInfo")));
}

std::expected<LoginRequest, shared::json::Error> LoginRequest::from_json(const shared::json::Value& value) {
    return dto::read<LoginRequest>(value);
}

std::expected<RegisterRequest, shared::json::Error> RegisterRequest::from_json(const shared::json::Value& value) {
    return dto::read<RegisterRequest>(value);
}

std::expected<ChangePasswordRequest, shared::json::Error> ChangePasswordRequest::from_json(
    const shared::json::Value& value) {
    return dto::read<ChangePasswordRequest>(value);
}

// Copies four members only, so nothing else of the domain user, such as credentials_generation,
// can reach an answer. The role is turned into text, which login also puts into the token.
UserInfo UserInfo::of(const domain::User& user) {
    return UserInfo{user.id, user.username, user.email, std::string(domain::to_string(user.role))};
}

void to_json(Json& j, const UserInfo& info) { dto::write(j, info); }
void to_json(Json& j, const LoginResponse& response) { dto::write(j, response); }

std::vector<openapi::Component> documented_records() {
    // A record that an operation refers to by name has to be listed here as well as described
    // above; a table alone does not put it into the document.
    return {dto::component<LoginRequest>(), dto::component<LoginResponse>(), dto::component<RegisterRequest>(),
            dto::component<UserInfo>(), dto::component<ChangePasswordRequest>()};
}

}  // namespace velkora::http::auth
