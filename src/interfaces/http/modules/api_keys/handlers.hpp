#pragma once
// The caller's own API keys: list, create (the key is shown once), revoke.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>

namespace velkora::app {
class ApiKeyService;
}

namespace velkora::http::api_keys {

struct ApiKeyHandlerState {
    std::shared_ptr<app::ApiKeyService> keys;
};

using StateRef = std::shared_ptr<const ApiKeyHandlerState>;

boost::asio::awaitable<Response> list_api_keys(StateRef state, Request& request);
boost::asio::awaitable<Response> create_api_key(StateRef state, Request& request);
boost::asio::awaitable<Response> revoke_api_key(StateRef state, Request& request);

// GET "/" and POST "/", DELETE "/{id}", behind authentication (viewers read only). Nested
// under "/api/v1/api-keys".
Router api_key_routes(ApiKeyHandlerState state, AuthState auth);

}  // namespace velkora::http::api_keys
