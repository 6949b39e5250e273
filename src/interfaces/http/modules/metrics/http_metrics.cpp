/*
 * Records a count and a duration for each request the middleware sees, and renders a registry as
 * text for scraping. Both metric families are described once, when the middleware is built, and
 * then filled per request. The scrape handler reads the registry in its state or, if that is null,
 * the process-wide one, so it shows these series only when it reads the registry the middleware
 * was given.
 */
#include "interfaces/http/modules/metrics/http_metrics.hpp"

#include "shared/metrics/metrics.hpp"

#include <chrono>

namespace velkora::http {

namespace metrics = shared::metrics;

Middleware http_metrics_middleware(metrics::Registry& registry) {
    registry.describe("http_requests_total", metrics::Kind::counter, "Total HTTP requests");
    registry.describe("http_request_duration_seconds", metrics::Kind::histogram, "HTTP request duration in seconds");
    // The registry is captured by reference and must outlive the returned middleware.
    return [&registry](Request& request, const Handler& next) -> boost::asio::awaitable<Response> {
        std::string method = request.method;
        // Read before the inner handler runs, so routing must already have set matched_route;
        // otherwise the request falls under the shared label.
        std::string path = request.matched_route ? *request.matched_route : std::string(kUnmatchedRouteLabel);
        auto start = std::chrono::steady_clock::now();
        Response response = co_await next(request);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Reached only once next has returned a response, because the status label comes from it.
        registry.counter("http_requests_total", {{"method", method}, {"path", path}, {"status", std::to_string(response.status)}})
            .inc();
        registry.histogram("http_request_duration_seconds", {{"method", method}, {"path", path}}).observe(seconds);
        co_return response;
    };
}

boost::asio::awaitable<Response> prometheus_metrics(const MetricsState& state, Request&) {
    auto& registry = state.registry ? *state.registry : metrics::Registry::global();
    Response response;
    response.status = 200;
    response.headers.set("content-type", kMetricsContentType);
    response.body = registry.render();
    co_return response;
}

std::span<const RouteDecl<MetricsState>> metrics_routes() {
    static const std::vector<RouteDecl<MetricsState>> routes = {
        {.method = "GET", .path = "/metrics", .handler = &prometheus_metrics, .doc = {}, .access = Access::open},
    };
    return routes;
}

}  // namespace velkora::http
