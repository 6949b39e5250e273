/*
 * Answers the auth endpoints as coroutines between the HTTP layer and the account service. A
 * handler reads its body or the signed-in caller, awaits the service, and turns the result into a
 * response; the first step that fails ends it with an error answer. Login alone also issues a
 * token, signed with the configuration held in the shared state. State and request are taken by
 * reference, so both must outlive the coroutine, including the time it is suspended. The route
 * table at the end binds the handlers to paths, scopes and access rules.
 */
#include "interfaces/http/modules/auth/handlers.hpp"

#include "application/identity/auth_service.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/auth/dto.hpp"

namespace velkora::http::auth {

namespace crypto = infra::crypto;

namespace {

// Replaces the message of a NotFound error, so the answer has the same text whichever service call
// reported it.
constexpr std::string_view kUserNotFound = "User not found";
constexpr std::string_view kNotAuthenticated = "Not authenticated";

// For a status chosen in this file and not derived from a DomainError. The text is copied, so the
// view need only last for the call.
Response fail(unsigned status, std::string_view text) { return error_response(status, std::string(text)); }

// The caller's mistakes in the rule's own words; a storage failure as it is displayed.
Response failure(const shared::DomainError& error) {
    // Must come first: a storage failure goes to the overload that takes the whole error, and its
    // raw message() never reaches the last line, which would send it to the client.
    if (error.is_storage_error()) return error_response(error);
    if (error.is(shared::DomainError::Kind::NotFound)) return fail(404, kUserNotFound);
    // What remains is a broken rule, whose message is meant for the caller; status_for picks the
    // status that fits its kind.
    return error_response(status_for(error), error.message());
}

boost::asio::awaitable<Response> login(const AuthHandlerState& state, Request& request) {
    auto body = read_json<LoginRequest>(request);
    // The error of read_json is already a finished response, so it is returned as it stands.
    if (!body) co_return std::move(body.error());
    auto user = co_await state.accounts->login(std::move(body->username), std::move(body->password));
    if (!user) co_return failure(user.error());

    // Made before the token, because the token takes its role text from here. The role in the
    // answer and the role in the token are therefore the same.
    auto info = UserInfo::of(*user);
    // The credentials generation of the account goes into the token along with the id, name and
    // role. This call must also stay ahead of the next statement, which moves info away.
    auto token = crypto::create_token(user->id, user->username, info.role, state.jwt_config, user->credentials_generation);
    if (!token) co_return fail(500, token.error());
    // The configuration counts in hours and the answer in seconds: 24 hours become 24 * 3600 =
    // 86400.
    LoginResponse answer{std::move(*token), "Bearer", state.jwt_config.expiration_hours * 3600, std::move(info)};
    co_return ApiResponse<LoginResponse>::success(std::move(answer)).into_response(200);
}

boost::asio::awaitable<Response> register_account(const AuthHandlerState& state, Request& request) {
    auto body = read_json<RegisterRequest>(request);
    if (!body) co_return std::move(body.error());
    auto user = co_await state.accounts->register_account(std::move(body->username), std::move(body->email),
                                                           std::move(body->password));
    if (!user) co_return failure(user.error());
    // Registration only returns the new account. No token is issued, so the user has to log in
    // afterwards.
    co_return ApiResponse<UserInfo>::success(UserInfo::of(*user)).into_response(201);
}

boost::asio::awaitable<Response> get_current_user(const AuthHandlerState& state, Request& request) {
    const auto* caller = authenticated_user(request);
    // The handler does not rely on the route's access rule alone: without a caller there is no id
    // to look up, and the pointer must not be followed.
    if (!caller) co_return fail(401, kNotAuthenticated);
    // Awaited for the current name and e-mail, which may have changed since the token was issued.
    // The caller record is used again after this wait, so it has to stay in place until then.
    auto user = co_await state.accounts->account(caller->user_id);
    if (!user) co_return failure(user.error());
    // The role the caller acts with (the token's, or the key's), not the stored one.
    UserInfo info{user->id, user->username, user->email, caller->role};
    co_return ApiResponse<UserInfo>::success(std::move(info)).into_response(200);
}

boost::asio::awaitable<Response> change_password(const AuthHandlerState& state, Request& request) {
    const auto* caller = authenticated_user(request);
    // Checked before the body is read, so a request without a caller gets 401 even if its JSON is
    // malformed.
    if (!caller) co_return fail(401, kNotAuthenticated);
    auto body = read_json<ChangePasswordRequest>(request);
    if (!body) co_return std::move(body.error());
    // The account comes from the signed-in caller and not from the body, so nobody can name
    // another user's account here. The service checks the current password and the rules for the
    // new one; its refusals pass through failure().
    auto changed = co_await state.accounts->change_password(caller->user_id, std::move(body->current_password),
                                                            std::move(body->new_password));
    if (!changed) co_return failure(changed.error());
    co_return ApiResponse<>::success({}).into_response(200);
}

constexpr std::string_view kTag = "Authentication";

}  // namespace

std::span<const RouteDecl<AuthHandlerState>> auth_routes() {
    using namespace openapi;
    // Built once, on the first call, and kept for the life of the program. The returned span
    // points into this vector, so a local without static would leave it dangling.
    static const std::vector<RouteDecl<AuthHandlerState>> routes = {
        {.method = "POST", .path = "/api/v1/auth/login", .handler = &login,
         .doc = {.tag = kTag, .operation_id = "login", .request = "LoginRequest",
                 .responses = {{"200", "Successful login", envelope("LoginResponse")},
                               {"401", "Invalid credentials", {}}},
                 .security = Security::None},
         .access = Access::login_limited},
        {.method = "POST", .path = "/api/v1/auth/register", .handler = &register_account,
         .doc = {.tag = kTag, .operation_id = "register", .request = "RegisterRequest",
                 .responses = {{"201", "User created", envelope("UserInfo")},
                               {"400", "Validation error", {}},
                               {"409", "User already exists", {}}},
                 .security = Security::None},
         .access = Access::login_limited},
        {.method = "GET", .path = "/api/v1/auth/me", .scope = scope::own_account, .handler = &get_current_user,
         .doc = {.tag = kTag, .operation_id = "get_current_user",
                 .responses = {{"200", "Current user info", envelope("UserInfo")}, {"401", "Not authenticated", {}}},
                 .security = Security::Bearer},
         .access = Access::own_account},
        {.method = "POST", .path = "/api/v1/auth/change-password", .scope = scope::own_account,
         .handler = &change_password,
         .doc = {.tag = kTag, .operation_id = "change_password", .request = "ChangePasswordRequest",
                 .responses = {{"200", "Password changed", {}},
                               {"400", "New password too short", {}},
                               {"401", "Invalid current password", {}}},
                 .security = Security::Bearer},
         .access = Access::password_change},
        // The same change under PUT, which the document does not list.
        {.method = "PUT", .path = "/api/v1/auth/change-password", .scope = scope::own_account,
         .handler = &change_password, .doc = {}, .access = Access::password_change},
    };
    return routes;
}

}  // namespace velkora::http::auth
