#pragma once
// The documentation routes: the OpenAPI document and the Swagger UI that shows it.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>
#include <string>

namespace velkora::http::openapi {

struct DocsState {
    std::shared_ptr<const std::string> json;  // the document, built once per start
};

DocsState documentation_state();

// GET "/api-doc/openapi.json" (the document), GET "/docs" (303 to "/docs/"), GET "/docs/" and the
// Swagger UI files below it, all from memory; open to anyone and not in the document themselves.
std::span<const RouteDecl<DocsState>> documentation_routes();

}  // namespace velkora::http::openapi
