#pragma once
// Dashboard analytics over REST: summary, station uptime, revenue, energy and peak hours. A failed
// read answers 500 with the storage's text rather than zeros that would look like a quiet network.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>

namespace velkora::app::analytics {
class AnalyticsService;
}

namespace velkora::http::analytics {

struct AnalyticsState {
    std::shared_ptr<app::analytics::AnalyticsService> analytics;
};

using StateRef = std::shared_ptr<const AnalyticsState>;

boost::asio::awaitable<Response> analytics_summary(StateRef state, Request& request);
boost::asio::awaitable<Response> analytics_station_uptime(StateRef state, Request& request);
boost::asio::awaitable<Response> analytics_revenue(StateRef state, Request& request);
boost::asio::awaitable<Response> analytics_energy(StateRef state, Request& request);
boost::asio::awaitable<Response> analytics_peak_hours(StateRef state, Request& request);

// GET "/summary", "/revenue", "/energy", "/peak-hours", "/station-uptime"; nested under
// "/api/v1/analytics".
Router analytics_routes(AnalyticsState state, AuthState auth);

}  // namespace velkora::http::analytics
