#pragma once
// The generic schemas of the document: the envelopes around a payload and the paging parameters.
// (Operations come from the route declarations, router/route_decl.hpp.)
#include "interfaces/http/openapi/model.hpp"

#include <vector>

namespace velkora::http::openapi {

// The generic envelopes around a payload schema.
Schema api_response_schema(Schema data);
Schema paginated_response_schema(Schema item);
Schema pagination_params_schema();

}  // namespace velkora::http::openapi
