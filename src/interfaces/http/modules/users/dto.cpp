/*
 * Reads the bodies and the list query of the user endpoints and writes users as JSON. One field
 * table per record serves its JSON conversion and its documentation, and the query table does the
 * same for the list parameters. A list request is read into ListUsersParams, and to_query then
 * turns it into the domain query, with the role word mapped to an enum. In the other direction
 * UserDto::of copies a domain user into plain text fields.
 */
#include "interfaces/http/modules/users/dto.hpp"

#include "interfaces/http/common/dto_table.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/common/query_table.hpp"

namespace velkora::http::users {

// Page and page size are defaulted, not optional, so without them the struct's initial values
// hold: page 1 with 20 users.
constexpr auto describe_query(dto::Of<ListUsersParams>) {
    using R = ListUsersParams;
    return dto::query_fields(
        dto::query::optional("search", &R::search, dto::kString, "Search by username or email"),
        dto::query::optional("role", &R::role, dto::kString, "Filter by role (admin, operator, viewer)"),
        dto::query::defaulted("page", &R::page, dto::kUint32),
        dto::query::defaulted("page_size", &R::page_size, dto::kUint32),
        dto::query::optional("sort_by", &R::sort_by, dto::kString, "Sort field (username, email, created_at)"));
}

ListUsersParams ListUsersParams::read_query(QueryReader& reader) { return dto::read_query_fields<ListUsersParams>(reader); }
std::vector<openapi::Parameter> ListUsersParams::parameters() { return dto::query_parameters<ListUsersParams>(); }

domain::UserRole role_filter(std::string_view word) {
    std::string lower(word);
    // Lowers only the letters A to Z, independent of locale: 'R' is 82, and 82 - 65 + 97 = 114 is
    // 'r'. Other bytes pass unchanged.
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "admin") return domain::UserRole::Admin;
    if (lower == "operator") return domain::UserRole::Operator;
    // A misspelt word such as "admn" also ends here, so it narrows the list to viewers and is not
    // rejected.
    return domain::UserRole::Viewer;
}

domain::GetUserDto ListUsersParams::to_query() const {
    domain::GetUserDto query;
    query.search = search;
    // Without a role the query's member stays unset. Calling role_filter with an empty word
    // instead would select viewers.
    if (role) query.role = role_filter(*role);
    query.page = page;
    query.page_size = page_size;
    query.sort_by = sort_by;
    return query;
}

// Username, email and password must be present. A role that is left out or null keeps the struct's
// "viewer".
constexpr auto describe(dto::Of<CreateUserRequest>) {
    using R = CreateUserRequest;
    return dto::record("CreateUserRequest", "Create user request", dto::required("username", &R::username, dto::kString),
                       dto::required("email", &R::email, dto::kString),
                       dto::required("password", &R::password, dto::kString),
                       dto::defaulted("role", &R::role, dto::kString).null_keeps_default());
}

// Every member is optional, so an absent is_active stays empty and can be told apart from an
// explicit false.
constexpr auto describe(dto::Of<UpdateUserRequest>) {
    using R = UpdateUserRequest;
    return dto::record("UpdateUserRequest", "Update user request", dto::optional("username", &R::username, dto::kString),
                       dto::optional("email", &R::email, dto::kString), dto::optional("role", &R::role, dto::kString),
                       dto::optional("is_active", &R::is_active, dto::kBoolean));
}

// Lists the members that go out to clients. A member added to UserDto needs a row here to appear
// in the JSON.
constexpr auto describe(dto::Of<UserDto>) {
    using R = UserDto;
    return dto::record("UserDto", "User API representation", dto::required("id", &R::id, dto::kString),
                       dto::required("username", &R::username, dto::kString),
                       dto::required("email", &R::email, dto::kString), dto::required("role", &R::role, dto::kString),
                       dto::required("is_active", &R::is_active, dto::kBoolean),
                       dto::required("created_at", &R::created_at, dto::kDateTime),
                       dto::required("updated_at", &R::updated_at, dto::kDateTime),
                       dto::optional("last_login_at", &R::last_login_at, dto::kDateTime));
}

std::expected<CreateUserRequest, shared::json::Error> CreateUserRequest::from_json(const shared::json::Value& value) {
    return dto::read<CreateUserRequest>(value);
}

std::expected<UpdateUserRequest, shared::json::Error> UpdateUserRequest::from_json(const shared::json::Value& value) {
    return dto::read<UpdateUserRequest>(value);
}

UserDto UserDto::of(const domain::User& user) {
    // The values are matched to the members by position. Most are strings, so reordering the
    // struct's members would still compile but put values under the wrong names.
    UserDto dto{user.id,
                user.username,
                user.email,
                std::string(domain::to_string(user.role)),
                user.is_active,
                shared::format_rfc3339(user.created_at),
                shared::format_rfc3339(user.updated_at),
                std::nullopt};
    // Formatted only when present; otherwise the empty value set above stays.
    if (user.last_login_at) dto.last_login_at = shared::format_rfc3339(*user.last_login_at);
    return dto;
}

void to_json(Json& j, const UserDto& user) { dto::write(j, user); }

// ListUsersParams is not among these records, since it is documented as query parameters through
// parameters().
std::vector<openapi::Component> documented_records() {
    return {dto::component<UserDto>(), dto::component<CreateUserRequest>(), dto::component<UpdateUserRequest>()};
}

}  // namespace velkora::http::users
