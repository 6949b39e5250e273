#pragma once
// The global middleware stack of the REST API around a router, outermost first: request id,
// HTTP metrics, request tracing, CORS, the per-IP API rate limit. (The 1 MiB body limit is
// applied by the server while reading; body readers refuse a request that exceeded it.)
#include "interfaces/http/router/router.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velkora::shared::metrics {
class Registry;
}

namespace velkora::http {

class RateLimiter;

struct ApiStackSettings {
    std::vector<std::string> allowed_origins{"*"};  // cors.allowed_origins
    std::uint32_t api_requests_per_minute = 100;    // rate_limit.api_requests_per_minute
    shared::metrics::Registry* registry = nullptr;   // null: the process-wide registry
};

// Builds the layers (logging the CORS and "Rate limit (API)" lines) and returns the handler
// to serve. The router is frozen: no routes may be added afterwards.
Handler make_api_service(Router router, const ApiStackSettings& settings);

}  // namespace velkora::http
