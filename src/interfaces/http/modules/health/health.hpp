#pragma once
// GET /health: uptime, version, connected stations and a database probe; 503 when the probe fails.
#include "interfaces/http/common/http_message.hpp"

#include <chrono>
#include <cstddef>
#include <functional>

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

Handler health_check(HealthState state);

}  // namespace velkora::http
