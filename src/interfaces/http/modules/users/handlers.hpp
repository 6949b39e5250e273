#pragma once
// User accounts for administrators: list, read, create, change, delete.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>

namespace velkora::app {
class UserService;
}

namespace velkora::http::users {

struct UserHandlerState {
    std::shared_ptr<app::UserService> users;
};

// "/api/v1/users…", for administrators only (checked before anything of the request is read).
std::span<const RouteDecl<UserHandlerState>> user_routes();

}  // namespace velkora::http::users
