/*
 * Answers HTTP requests on user accounts: a handler reads the path id, the query or the JSON body,
 * has the store or the user service do the work, and wraps the outcome in a response. Lists and
 * single reads go straight to the store, while create, update and delete go through the service.
 * Input errors arrive as finished responses and are returned unchanged, whereas domain errors pass
 * through failure(). The route table at the end ties each handler to its path, access rule and
 * documentation.
 */
#include "interfaces/http/modules/users/handlers.hpp"

#include "application/identity/user_service.hpp"
#include "domain/storage/users.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/users/dto.hpp"

#include <fmt/format.h>

namespace velkora::http::users {

using shared::DomainError;

namespace {

namespace ops = domain::storage::users;

// A rule's refusal (the last administrator is kept) answers 409 with the rule's own text.
Response failure(const DomainError& error) { return error_response(error); }

Response user_not_found(std::string_view id) { return error_response(404, fmt::format("User '{}' not found", id)); }

// An exact role word; anything else is refused rather than silently meaning another role.
std::expected<std::optional<domain::UserRole>, Response> role_word(const std::optional<std::string>& word) {
    // There are three outcomes: no word gives an empty optional, a known word gives its role, and
    // an unknown word gives the error response. Callers test the outer layer for the error and
    // pass the inner optional on, where empty means that the request named no role.
    if (!word) return std::nullopt;
    if (auto role = domain::parse_user_role(*word)) return role;
    return std::unexpected(failure(DomainError::validation("Role must be one of admin, operator, viewer")));
}

boost::asio::awaitable<Response> list_users(const UserHandlerState& state, Request& request) {
    auto params = read_query<ListUsersParams>(request);
    if (!params) co_return std::move(params.error());
    auto query = params->to_query();
    auto page = co_await state.store->run<ops::List>(std::move(query));
    if (!page) co_return failure(page.error());
    // Page number and limit are taken from the store's result, not from the request's parameters,
    // so the client sees the paging that the store reports.
    PaginatedResponse<UserDto> body{{}, page->total, page->page, page->limit, page->total_pages};
    body.items.reserve(page->items.size());
    for (const auto& user : page->items) body.items.push_back(UserDto::of(user));
    co_return body.into_response(200);
}

boost::asio::awaitable<Response> get_user(const UserHandlerState& state, Request& request) {
    auto id = path_text(request, "id");
    if (!id) co_return std::move(id.error());
    auto user = co_await state.store->run<ops::Find>(ops::By::id, *id);
    if (!user) co_return failure(user.error());
    // The result has two layers: the outer one fails when the read itself fails, the inner one is
    // empty when no account has this id. They must be tested in this order, since reading the
    // inner layer of a failed result is undefined.
    if (!*user) co_return user_not_found(*id);
    co_return ApiResponse<UserDto>::success(UserDto::of(**user)).into_response(200);
}

boost::asio::awaitable<Response> create_user(const UserHandlerState& state, Request& request) {
    auto body = read_json<CreateUserRequest>(request);
    if (!body) co_return std::move(body.error());
    std::optional<std::string> role_text = body->role;
    auto role = role_word(role_text);
    // An unknown role word ends the request before the service is called, so it creates no
    // account.
    if (!role) co_return std::move(role.error());

    // The three strings are moved out of the body, so they must not be read from it after this
    // call. The role may be an empty optional here.
    auto created = co_await state.users->register_user(std::move(body->username), std::move(body->email),
                                                        std::move(body->password), *role);
    if (!created) co_return failure(created.error());
    co_return ApiResponse<UserDto>::success(UserDto::of(*created)).into_response(201);
}

// Id, body and role word are checked in that order and the first problem decides the answer; the
// service is called only once all three have passed.
boost::asio::awaitable<Response> update_user(const UserHandlerState& state, Request& request) {
    auto id = path_text(request, "id");
    if (!id) co_return std::move(id.error());
    auto body = read_json<UpdateUserRequest>(request);
    if (!body) co_return std::move(body.error());
    auto role = role_word(body->role);
    if (!role) co_return std::move(role.error());

    // The members are filled by position, so this list must follow the declaration order of
    // UpdateUserDto. Username and email could be swapped without a compile error if their types
    // agree.
    domain::UpdateUserDto change{std::move(body->username), std::move(body->email), *role, body->is_active};
    auto updated = co_await state.users->update_user(*id, std::move(change));
    if (!updated) co_return failure(updated.error());
    // As in get_user, a failed call and an account that was not found are separate layers,
    // answered by failure() and by 404.
    if (!*updated) co_return user_not_found(*id);
    co_return ApiResponse<UserDto>::success(UserDto::of(**updated)).into_response(200);
}

boost::asio::awaitable<Response> delete_user(const UserHandlerState& state, Request& request) {
    auto id = path_text(request, "id");
    if (!id) co_return std::move(id.error());
    auto deleted = co_await state.users->delete_user(*id);
    if (!deleted) co_return failure(deleted.error());
    // Success answers 200 with the usual envelope rather than a bodiless 204, so clients can parse
    // it like the other answers.
    co_return ApiResponse<>::success({}).into_response(200);
}

constexpr std::string_view kTag = "Users";

// The name must equal the {id} placeholder of the paths below: operation_of in api_doc.cpp throws
// when a route's documented names and its placeholders differ. The handlers also read the
// parameter under this name.
openapi::Parameter user_id() { return openapi::path_param("id", "User ID"); }

}  // namespace

std::span<const RouteDecl<UserHandlerState>> user_routes() {
    using namespace openapi;
    // Static because the returned span only points into the vector, which must outlive every
    // caller; it is built once, on the first call. The query entry holds a function rather than a
    // list, to be called when the parameters are needed.
    static const std::vector<RouteDecl<UserHandlerState>> routes = {
        {.method = "GET", .path = "/api/v1/users", .scope = scope::admin, .handler = &list_users,
         .doc = {.tag = kTag, .operation_id = "list_users", .query = {&ListUsersParams::parameters},
                 .responses = {{"200", "User list", paginated("UserDto")}, {"401", "Unauthorized", {}}},
                 .security = Security::Bearer},
         .access = Access::administrator},
        {.method = "GET", .path = "/api/v1/users/{id}", .scope = scope::admin, .handler = &get_user,
         .doc = {.tag = kTag, .operation_id = "get_user", .path_params = {user_id()},
                 .responses = {{"200", "User details", envelope("UserDto")}, {"404", "Not found", {}}},
                 .security = Security::Bearer},
         .access = Access::administrator},
        {.method = "POST", .path = "/api/v1/users", .scope = scope::admin, .handler = &create_user,
         .doc = {.tag = kTag, .operation_id = "create_user", .request = "CreateUserRequest",
                 .responses = {{"201", "User created", envelope("UserDto")},
                               {"400", "Validation error", {}},
                               {"409", "Already exists", {}}},
                 .security = Security::Bearer},
         .access = Access::administrator},
        {.method = "PUT", .path = "/api/v1/users/{id}", .scope = scope::admin, .handler = &update_user,
         .doc = {.tag = kTag, .operation_id = "update_user", .path_params = {user_id()},
                 .request = "UpdateUserRequest",
                 .responses = {{"200", "User updated", envelope("UserDto")}, {"404", "Not found", {}}},
                 .security = Security::Bearer},
         .access = Access::administrator},
        {.method = "DELETE", .path = "/api/v1/users/{id}", .scope = scope::admin, .handler = &delete_user,
         .doc = {.tag = kTag, .operation_id = "delete_user", .path_params = {user_id()},
                 .responses = {{"200", "User deleted", {}}, {"404", "Not found", {}}},
                 .security = Security::Bearer},
         .access = Access::administrator},
    };
    return routes;
}

}  // namespace velkora::http::users
