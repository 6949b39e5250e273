#pragma once
// Request tracing: a debug line when a request starts and when its response is ready (with
// status and latency), an error line for server errors. Lines carry the request id.
#include "interfaces/http/common/http_message.hpp"

namespace velkora::http {

Middleware trace_middleware();

// The request target as logged: the value of a `token` query parameter (a credential browsers
// pass to the live-events socket) replaced by "***".
std::string loggable_target(std::string_view target);

}  // namespace velkora::http
