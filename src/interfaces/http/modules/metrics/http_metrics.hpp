#pragma once
// HTTP request metrics and the Prometheus endpoint.
#include "interfaces/http/common/http_message.hpp"
#include "interfaces/http/router/route_decl.hpp"

#include <span>
#include <string_view>

namespace velkora::shared::metrics {
class Registry;
}

namespace velkora::http {

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";
// Requests that match no route share this `path` label, so scanners cannot grow the series set.
inline constexpr std::string_view kUnmatchedRouteLabel = "unmatched";

// Counts `http_requests_total{method,path,status}` and times `http_request_duration_seconds{method,path}`
// with the matched route template as `path`.
Middleware http_metrics_middleware(shared::metrics::Registry& registry);

struct MetricsState {
    shared::metrics::Registry* registry = nullptr;  // null: the process-wide one
};

// The Prometheus text exposition of the registry.
boost::asio::awaitable<Response> prometheus_metrics(const MetricsState& state, Request& request);

// GET "/metrics", open to anyone and not in the document.
std::span<const RouteDecl<MetricsState>> metrics_routes();

}  // namespace velkora::http
