#pragma once
// User accounts for administrators: list, read, create, change, delete.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>

namespace velkora::app {
class UserService;
}
namespace velkora::domain::storage {
class Store;
}

namespace velkora::http::users {

struct UserHandlerState {
    std::shared_ptr<app::UserService> users;
    // The lists and reads, which no rule of the service guards.
    std::shared_ptr<const domain::storage::Store> store;
};

// "/api/v1/users…", for administrators only (checked before anything of the request is read).
std::span<const RouteDecl<UserHandlerState>> user_routes();

}  // namespace velkora::http::users
