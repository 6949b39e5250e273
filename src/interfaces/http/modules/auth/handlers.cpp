#include "interfaces/http/modules/auth/handlers.hpp"

#include "application/identity/auth_service.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/router/rate_limit.hpp"

namespace velkora::http::auth {

namespace crypto = infra::crypto;

namespace {

constexpr std::string_view kUserNotFound = "User not found";
constexpr std::string_view kNotAuthenticated = "Not authenticated";

Response fail(unsigned status, std::string_view text) { return error_response(status, std::string(text)); }

// Only the person may change a password: an API key, leaked or not, is refused.
Middleware signed_in_user_only() {
    return [](Request& request, const Handler& next) -> boost::asio::awaitable<Response> {
        const auto* caller = authenticated_user(request);
        if (caller && caller->api_key_id) co_return auth_error_response(AuthError::insufficient_permissions);
        co_return co_await next(request);
    };
}

// The caller's mistakes in the rule's own words; a storage failure as it is displayed.
Response failure(const shared::DomainError& error) {
    if (error.is_storage_error()) return error_response(error);
    if (error.is(shared::DomainError::Kind::NotFound)) return fail(404, kUserNotFound);
    return error_response(status_for(error), error.message());
}

}  // namespace

boost::asio::awaitable<Response> login(StateRef state, Request& request) {
    auto body = read_json<LoginRequest>(request);
    if (!body) co_return std::move(body.error());
    auto user = co_await state->accounts->login(std::move(body->username), std::move(body->password));
    if (!user) co_return failure(user.error());

    auto info = UserInfo::of(*user);
    auto token = crypto::create_token(user->id, user->username, info.role, state->jwt_config);
    if (!token) co_return fail(500, token.error());
    LoginResponse answer{std::move(*token), "Bearer", state->jwt_config.expiration_hours * 3600, std::move(info)};
    co_return ApiResponse<LoginResponse>::success(std::move(answer)).into_response(200);
}

boost::asio::awaitable<Response> register_account(StateRef state, Request& request) {
    auto body = read_json<RegisterRequest>(request);
    if (!body) co_return std::move(body.error());
    auto user = co_await state->accounts->register_account(std::move(body->username), std::move(body->email),
                                                           std::move(body->password));
    if (!user) co_return failure(user.error());
    co_return ApiResponse<UserInfo>::success(UserInfo::of(*user)).into_response(201);
}

boost::asio::awaitable<Response> get_current_user(StateRef state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return fail(401, kNotAuthenticated);
    auto user = co_await state->accounts->account(caller->user_id);
    if (!user) co_return failure(user.error());
    // The role the caller acts with (the token's, or the key's), not the stored one.
    UserInfo info{user->id, user->username, user->email, caller->role};
    co_return ApiResponse<UserInfo>::success(std::move(info)).into_response(200);
}

boost::asio::awaitable<Response> change_password(StateRef state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return fail(401, kNotAuthenticated);
    auto body = read_json<ChangePasswordRequest>(request);
    if (!body) co_return std::move(body.error());
    auto changed = co_await state->accounts->change_password(caller->user_id, std::move(body->current_password),
                                                            std::move(body->new_password));
    if (!changed) co_return failure(changed.error());
    co_return ApiResponse<>::success({}).into_response(200);
}

Router auth_routes(AuthHandlerState state, AuthState auth, std::shared_ptr<RateLimiter> login_limiter) {
    auto shared_state = std::make_shared<const AuthHandlerState>(std::move(state));
    Router routes;
    routes.post("/login", [shared_state](Request& r) { return login(shared_state, r); });
    routes.post("/register", [shared_state](Request& r) { return register_account(shared_state, r); });
    routes.layer(rate_limit_middleware(login_limiter));

    Router own_account;
    own_account.get("/me", scope::own_account, [shared_state](Request& r) { return get_current_user(shared_state, r); });
    own_account.layer(auth_middleware(auth, RolePolicy::any_role));
    routes.merge(std::move(own_account));

    // A change proves the current password, so each try counts against the login limit; the
    // limit is taken after authentication, so only signed-in users' tries are counted.
    Router password;
    const Handler change = [shared_state](Request& r) { return change_password(shared_state, r); };
    password.put("/change-password", scope::own_account, change);
    password.post("/change-password", scope::own_account, change);
    password.layer(rate_limit_middleware(std::move(login_limiter)));
    password.layer(signed_in_user_only());
    password.layer(auth_middleware(std::move(auth), RolePolicy::any_role));
    routes.merge(std::move(password));
    return routes;
}

}  // namespace velkora::http::auth
