#pragma once
// Login, self-registration, the caller's own account and the change of one's own password.
#include "infrastructure/crypto/jwt.hpp"
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>

namespace velkora::app {
class AuthService;
}

namespace velkora::http::auth {

struct AuthHandlerState {
    std::shared_ptr<app::AuthService> accounts;
    infra::crypto::JwtConfig jwt_config;
};

// "/api/v1/auth/…": login and registration counted against the login limit, "/me" for any role
// (the caller's own account), the password change for a signed-in user only (a JWT; an API key
// gets 403), each try counted against the login limit.
std::span<const RouteDecl<AuthHandlerState>> auth_routes();

}  // namespace velkora::http::auth
