#pragma once
// Request tracing: a debug line when a request starts and when its response is ready (with
// status and latency), an error line for server errors. Lines carry the request id.
#include "interfaces/http/common/http_message.hpp"

namespace velkora::http {

Middleware trace_middleware();

// Whether a query parameter of this (already percent-decoded) name holds a credential: token,
// access_token, api_key, apikey, key, password, secret and the like, in any case.
bool is_secret_query_name(std::string_view decoded_name);

// The request target as logged: the value of every parameter whose name, percent-decoded as the
// query reader decodes it, holds a credential replaced by "***".
std::string loggable_target(std::string_view target);

}  // namespace velkora::http
