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
    auto fields = BodyRecord::open(value, "CreateUserRequest", {"username", "email", "password", "role"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    CreateUserRequest out;
    std::optional<std::string> role;
    fields->required("username", read_string, out.username);
    fields->required("email", read_string, out.email);
    fields->required("password", read_string, out.password);
    fields->optional("role", read_string, role);
    if (role) out.role = std::move(*role);
    return fields->finish(std::move(out));
}

std::expected<UpdateUserRequest, shared::json::Error> UpdateUserRequest::from_json(const shared::json::Value& value) {
    auto fields = BodyRecord::open(value, "UpdateUserRequest", {"username", "email", "role", "is_active"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    UpdateUserRequest out;
    fields->optional("username", read_string, out.username);
    fields->optional("email", read_string, out.email);
    fields->optional("role", read_string, out.role);
    fields->optional("is_active", read_bool, out.is_active);
    return fields->finish(std::move(out));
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
