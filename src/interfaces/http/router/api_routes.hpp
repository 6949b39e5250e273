#pragma once
// Every declared REST route and every documented component of the API, read without any state:
// what the OpenAPI document is built from and what the route tests check the server against.
#include "interfaces/http/openapi/model.hpp"
#include "interfaces/http/router/route_decl.hpp"

#include <vector>

namespace velkora::http {

// In the order of api_modules.hpp, each module's routes in its table's order.
std::vector<RouteInfo> api_routes();

// The modules' documented data types, in the same order.
std::vector<openapi::Component> api_components();

}  // namespace velkora::http
