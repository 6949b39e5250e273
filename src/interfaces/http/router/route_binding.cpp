#include "interfaces/http/router/route_binding.hpp"

#include "interfaces/http/modules/notifications/notifications.hpp"
#include "interfaces/http/router/rate_limit.hpp"

namespace velkora::http {

namespace {

// Only the person may change a password: an API key, leaked or not, is refused.
Middleware signed_in_user_only() {
    return [](Request& request, const Handler& next) -> boost::asio::awaitable<Response> {
        const auto* caller = authenticated_user(request);
        if (caller && caller->api_key_id) co_return auth_error_response(AuthError::insufficient_permissions);
        co_return co_await next(request);
    };
}

Middleware administrator_only() {
    return [](Request& request, const Handler& next) -> boost::asio::awaitable<Response> {
        if (auto refused = require_role(request, {kRoleAdmin})) co_return std::move(*refused);
        co_return co_await next(request);
    };
}

}  // namespace

RouteGuards::RouteGuards(AuthState auth, std::shared_ptr<RateLimiter> login_limiter)
    : auth_(auth),
      login_limit_(rate_limit_middleware(std::move(login_limiter))),
      authenticated_(auth_middleware(auth)),
      any_role_(auth_middleware(auth, RolePolicy::any_role)) {}

Handler RouteGuards::guard(Access access, Handler handler) const {
    switch (access) {
        case Access::open: return handler;
        case Access::login_limited: return wrap(login_limit_, std::move(handler));
        case Access::authenticated: return wrap(authenticated_, std::move(handler));
        case Access::own_account: return wrap(any_role_, std::move(handler));
        case Access::password_change:
            // A change proves the current password, so each try counts against the login limit;
            // the limit is taken after authentication, so only signed-in users' tries count.
            return wrap(any_role_, wrap(signed_in_user_only(), wrap(login_limit_, std::move(handler))));
        case Access::administrator: return wrap(authenticated_, wrap(administrator_only(), std::move(handler)));
        case Access::live_events: return wrap(query_token_middleware(), wrap(authenticated_, std::move(handler)));
    }
    return handler;
}

}  // namespace velkora::http
