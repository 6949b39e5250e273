#pragma once
// User accounts for administrators: list, read, create, change, delete.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>

namespace velkora::app {
class UserService;
}

namespace velkora::http::users {

struct UserHandlerState {
    std::shared_ptr<app::UserService> users;
};

using StateRef = std::shared_ptr<const UserHandlerState>;

boost::asio::awaitable<Response> list_users(StateRef state, Request& request);
boost::asio::awaitable<Response> get_user(StateRef state, Request& request);
boost::asio::awaitable<Response> create_user(StateRef state, Request& request);
boost::asio::awaitable<Response> update_user(StateRef state, Request& request);
boost::asio::awaitable<Response> delete_user(StateRef state, Request& request);

// GET/POST "/", GET/PUT/DELETE "/{id}", behind authentication and for administrators only
// (checked before anything of the request is read). Nested under "/api/v1/users".
Router user_routes(UserHandlerState state, AuthState auth);

}  // namespace velkora::http::users
