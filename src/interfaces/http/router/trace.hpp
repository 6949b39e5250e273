#pragma once
// Request tracing: a debug line when a request starts and when its response is ready (with
// status and latency), an error line for server errors. Lines carry the request id.
#include "interfaces/http/common/http_message.hpp"

namespace velkora::http {

Middleware trace_middleware();

// The request target as logged: the value of every query parameter named like a credential
// (token, access_token, api_key, apikey, key, password, secret, ...: the name percent-decoded as
// the query reader decodes it, in any case) replaced by "***".
bool is_secret_query_name(std::string_view decoded_name);
std::string loggable_target(std::string_view target);

}  // namespace velkora::http
