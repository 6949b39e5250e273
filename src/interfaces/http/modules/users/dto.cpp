#include "interfaces/http/modules/users/dto.hpp"

#include "interfaces/http/common/body_record.hpp"
#include "interfaces/http/common/query.hpp"

namespace velkora::http::users {

ListUsersParams ListUsersParams::read_query(QueryReader& reader) {
    ListUsersParams p;
    reader.read("search", p.search);
    reader.read("role", p.role);
    p.page = reader.read_or<std::uint32_t>("page", 1);
    p.page_size = reader.read_or<std::uint32_t>("page_size", 20);
    reader.read("sort_by", p.sort_by);
    return p;
}

domain::UserRole role_filter(std::string_view word) {
    std::string lower(word);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "admin") return domain::UserRole::Admin;
    if (lower == "operator") return domain::UserRole::Operator;
    return domain::UserRole::Viewer;
}

domain::GetUserDto ListUsersParams::to_query() const {
    domain::GetUserDto query;
    query.search = search;
    if (role) query.role = role_filter(*role);
    query.page = page;
    query.page_size = page_size;
    query.sort_by = sort_by;
    return query;
}

std::expected<CreateUserRequest, shared::json::Error> CreateUserRequest::from_json(const shared::json::Value& value) {
    auto record = BodyRecord::open(value, "CreateUserRequest", {"username", "email", "password", "role"});
    if (!record) return std::unexpected(std::move(record.error()));
    auto username = record->required("username", read_string);
    if (!username) return std::unexpected(std::move(username.error()));
    auto email = record->required("email", read_string);
    if (!email) return std::unexpected(std::move(email.error()));
    auto password = record->required("password", read_string);
    if (!password) return std::unexpected(std::move(password.error()));
    auto role = record->optional("role", read_string);
    if (!role) return std::unexpected(std::move(role.error()));
    CreateUserRequest request{std::move(*username), std::move(*email), std::move(*password)};
    if (*role) request.role = std::move(**role);
    return request;
}

std::expected<UpdateUserRequest, shared::json::Error> UpdateUserRequest::from_json(const shared::json::Value& value) {
    auto record = BodyRecord::open(value, "UpdateUserRequest", {"username", "email", "role", "is_active"});
    if (!record) return std::unexpected(std::move(record.error()));
    auto username = record->optional("username", read_string);
    if (!username) return std::unexpected(std::move(username.error()));
    auto email = record->optional("email", read_string);
    if (!email) return std::unexpected(std::move(email.error()));
    auto role = record->optional("role", read_string);
    if (!role) return std::unexpected(std::move(role.error()));
    auto is_active = record->optional("is_active", read_bool);
    if (!is_active) return std::unexpected(std::move(is_active.error()));
    return UpdateUserRequest{std::move(*username), std::move(*email), std::move(*role), *is_active};
}

UserDto UserDto::of(const domain::User& user) {
    UserDto dto{user.id,
                user.username,
                user.email,
                std::string(domain::to_string(user.role)),
                user.is_active,
                shared::format_rfc3339(user.created_at),
                shared::format_rfc3339(user.updated_at),
                std::nullopt};
    if (user.last_login_at) dto.last_login_at = shared::format_rfc3339(*user.last_login_at);
    return dto;
}

void to_json(Json& j, const UserDto& user) {
    j = Json::object();
    j["id"] = user.id;
    j["username"] = user.username;
    j["email"] = user.email;
    j["role"] = user.role;
    j["is_active"] = user.is_active;
    j["created_at"] = user.created_at;
    j["updated_at"] = user.updated_at;
    if (user.last_login_at) j["last_login_at"] = *user.last_login_at;
}

}  // namespace velkora::http::users
