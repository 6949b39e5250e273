#pragma once
// The caller's own API keys: list, create (the key is shown once), revoke.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>

namespace velkora::app {
class ApiKeyService;
}
namespace velkora::domain::storage {
class Store;
}

namespace velkora::http::api_keys {

struct ApiKeyHandlerState {
    std::shared_ptr<app::ApiKeyService> keys;
    // The caller's list, which no rule of the service guards.
    std::shared_ptr<const domain::storage::Store> store;
};

// "/api/v1/api-keys…", behind authentication (viewers read only).
std::span<const RouteDecl<ApiKeyHandlerState>> api_key_routes();

}  // namespace velkora::http::api_keys
