#pragma once
// The two documentation routes: the OpenAPI document and the Swagger UI that shows it.
#include "interfaces/http/router/router.hpp"

namespace velkora::http::openapi {

// GET "/api-doc/openapi.json" (the document, built here once), GET "/docs" (303 to "/docs/"),
// GET "/docs/" and the Swagger UI files below it, all from memory.
Router documentation_routes();

}  // namespace velkora::http::openapi
