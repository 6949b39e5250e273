/*
 * Wraps a finished router in the global middleware and returns the handler to serve.
 */
#include "interfaces/http/router/api_stack.hpp"

#include "shared/metrics/metrics.hpp"
#include "interfaces/http/modules/metrics/http_metrics.hpp"
#include "interfaces/http/modules/request_id/request_id.hpp"
#include "interfaces/http/router/cors.hpp"
#include "interfaces/http/router/rate_limit.hpp"
#include "interfaces/http/router/trace.hpp"

namespace velkora::http {

Handler make_api_service(Router router, const ApiStackSettings& settings) {
    auto& registry = settings.registry ? *settings.registry : shared::metrics::Registry::global();
    auto cors = CorsPolicy::from_origins(settings.allowed_origins);
    auto limiter = make_rate_limiter("API", settings.api_requests_per_minute);
    // Order matters: CORS sits outside the limiter, so a 429 still gets its CORS headers and a
    // preflight uses no quota. Metrics and tracing sit further out, around both.
    std::vector<Middleware> layers{
        request_id_middleware(),
        http_metrics_middleware(registry),
        trace_middleware(),
        cors_middleware(std::move(cors)),
        rate_limit_middleware(std::move(limiter)),
    };
    return make_service(std::make_shared<const Router>(std::move(router)), std::move(layers));
}

}  // namespace velkora::http
