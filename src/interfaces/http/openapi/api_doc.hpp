#pragma once
// The OpenAPI 3.1 document of the REST API, assembled from the modules' declarations.
#include "interfaces/http/openapi/model.hpp"

#include <string>
#include <vector>

namespace velkora::http::openapi {

// Builds the whole document; every call builds an equal one.
Document build_document();

// `build_document()` written as compact JSON.
std::string document_json();

// The names of the (component, schema) pairs that the documented operations contribute, in
// order, repeats included: for a request body S, S and what S refers to; for each response body,
// the payload type and what it refers to, the envelope, then what the payload refers to again.
std::vector<std::string> operation_schema_names();

}  // namespace velkora::http::openapi
