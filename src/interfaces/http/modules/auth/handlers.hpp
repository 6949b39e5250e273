#pragma once
// Login, self-registration, the caller's own account and the change of one's own password.
#include "infrastructure/crypto/jwt.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>

namespace velkora::app {
class AuthService;
}
namespace velkora::http {
class RateLimiter;
}

namespace velkora::http::auth {

struct AuthHandlerState {
    std::shared_ptr<app::AuthService> accounts;
    infra::crypto::JwtConfig jwt_config;
};

using StateRef = std::shared_ptr<const AuthHandlerState>;

boost::asio::awaitable<Response> login(StateRef state, Request& request);
boost::asio::awaitable<Response> register_account(StateRef state, Request& request);
boost::asio::awaitable<Response> get_current_user(StateRef state, Request& request);
boost::asio::awaitable<Response> change_password(StateRef state, Request& request);

// POST "/login" and "/register" behind `login_limiter`; GET "/me" behind authentication (any
// role: it concerns the caller's own account); PUT or POST "/change-password" for a signed-in
// user only (a JWT; an API key gets 403), each try counted against `login_limiter`. Nested under
// "/api/v1/auth".
Router auth_routes(AuthHandlerState state, AuthState auth, std::shared_ptr<RateLimiter> login_limiter);

}  // namespace velkora::http::auth
