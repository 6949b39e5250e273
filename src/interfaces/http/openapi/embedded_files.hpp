#pragma once
// Files compiled into the binary as byte tables (generated at build time by tools/embed).
#include <cstddef>
#include <string_view>

namespace velkora::http::openapi {

struct EmbeddedFile {
    std::string_view path;  // relative to where it is served, e.g. "swagger-ui.css"
    std::string_view data;
};

// The Swagger UI distribution (npm swagger-ui-dist) and our initializer pointing at the document.
extern const EmbeddedFile kSwaggerUiFiles[];
extern const std::size_t kSwaggerUiFiles_count;

}  // namespace velkora::http::openapi
