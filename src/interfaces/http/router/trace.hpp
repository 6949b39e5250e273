#pragma once
// Request tracing: a debug line when a request starts and when its response is ready (with
// status and latency), an error line for server errors. Lines carry the request id.
#include "interfaces/http/common/http_message.hpp"

namespace velkora::http {

Middleware trace_middleware();

}  // namespace velkora::http
