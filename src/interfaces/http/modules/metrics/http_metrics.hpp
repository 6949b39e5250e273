#pragma once
// HTTP request metrics and the Prometheus endpoint.
#include "interfaces/http/common/http_message.hpp"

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

// GET /metrics: the Prometheus text exposition of the registry.
Handler prometheus_metrics(MetricsState state);

}  // namespace velkora::http
