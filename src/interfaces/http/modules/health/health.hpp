#pragma once
// GET /health: uptime, version, connected stations and a database probe; 503 when the probe fails.
#include "interfaces/http/common/http_message.hpp"
#include "interfaces/http/router/route_decl.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace velkora::http {

inline constexpr std::string_view kServerVersion = "0.1.0";

struct HealthState {
    // Number of charge points with a live session (the session registry's connected ids).
    std::function<std::size_t()> connected_charge_points;
    // Runs "SELECT 1" on the database; false when it fails (the error itself is not shown).
    std::function<boost::asio::awaitable<bool>()> database_probe;
    // Taken when the router is built, so uptime restarts with every server start.
    std::chrono::steady_clock::time_point start_time = std::chrono::steady_clock::now();
};

// The answer of GET /health.
boost::asio::awaitable<Response> health_check(const HealthState& state, Request& request);

// GET "/health", open to anyone.
std::span<const RouteDecl<HealthState>> health_routes();
// Its documented components (health_docs.cpp).
std::vector<openapi::Component> health_components();

}  // namespace velkora::http
