#pragma once
// Dashboard analytics over REST: summary, station uptime, revenue, energy and peak hours. A failed
// read answers 500 with the storage's text rather than zeros that would look like a quiet network.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>

namespace velkora::app::analytics {
class AnalyticsService;
}

namespace velkora::http::analytics {

struct AnalyticsState {
    std::shared_ptr<app::analytics::AnalyticsService> analytics;
};

// "/api/v1/analytics/…".
std::span<const RouteDecl<AnalyticsState>> analytics_routes();

}  // namespace velkora::http::analytics
