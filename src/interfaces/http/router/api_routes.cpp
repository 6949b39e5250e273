/*
 * Flattens the module tables into one list of routes and one of components, using the same module
 * walk for both.
 */
#include "interfaces/http/router/api_routes.hpp"

#include "interfaces/http/router/api_modules.hpp"

namespace velkora::http {

std::vector<RouteInfo> api_routes() {
    std::vector<RouteInfo> out;
    visit_api_modules([&](auto table, ComponentList) {
        for (const auto& route : table) out.push_back(route.info());
    });
    return out;
}

std::vector<openapi::Component> api_components() {
    std::vector<openapi::Component> out;
    visit_api_modules([&](auto, ComponentList components) {
        // Modules without documented types pass a null function pointer, which must not be called.
        if (!components) return;
        for (auto& c : components()) out.push_back(c);
    });
    return out;
}

}  // namespace velkora::http
