// Prints the OpenAPI document that GET /api-doc/openapi.json serves, so the build can derive the
// dashboard's API types from the server's own tables.
#include "interfaces/http/openapi/api_doc.hpp"

#include <iostream>

int main() {
    std::cout << velkora::http::openapi::document_json();
    std::cout.flush();
    return std::cout ? 0 : 1;
}
