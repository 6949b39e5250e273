/*
 * Builds the health answer from the state's two callbacks and its start time, and offers the
 * single open route that leads to it. The database probe alone decides between 200 and 503; the
 * station count is only reported.
 */
#include "interfaces/http/modules/health/health.hpp"

#include "interfaces/http/common/api_response.hpp"

namespace velkora::http {

boost::asio::awaitable<Response> health_check(const HealthState& state, Request&) {
    {
        using namespace std::chrono;
        auto uptime = duration_cast<seconds>(steady_clock::now() - state.start_time).count();
        // An unset callback counts as zero stations.
        std::size_t connected = state.connected_charge_points ? state.connected_charge_points() : 0;

        auto probe_start = steady_clock::now();
        bool database_ok = false;
        // An unset probe short-circuits to false without awaiting, so it is reported as a database
        // error. A standard exception from the probe ends the same way instead of failing the
        // request.
        try {
            database_ok = state.database_probe && co_await state.database_probe();
        } catch (const std::exception&) {
            database_ok = false;
        }
        auto latency = duration_cast<milliseconds>(steady_clock::now() - probe_start).count();

        Json database = Json::object();
        database["status"] = database_ok ? "ok" : "error";
        // The time taken is measured either way but shown only for a probe that succeeded.
        database["latency_ms"] = database_ok ? Json(static_cast<std::uint64_t>(latency)) : Json(nullptr);

        Json body = Json::object();
        body["status"] = database_ok ? "ok" : "degraded";
        body["version"] = kServerVersion;
        body["uptime_seconds"] = static_cast<std::uint64_t>(uptime);
        body["database"] = std::move(database);
        body["connected_charge_points"] = static_cast<std::uint32_t>(connected);
        co_return json_response(database_ok ? 200 : 503, body);
    }
}

std::span<const RouteDecl<HealthState>> health_routes() {
    using namespace openapi;
    // Built on the first call and kept until the program ends, which keeps the returned span
    // valid.
    static const std::vector<RouteDecl<HealthState>> routes = {
        {.method = "GET", .path = "/health", .handler = &health_check,
         .doc = {.tag = "Health", .operation_id = "health_check",
                 .responses = {{"200", "Service is healthy", named("HealthResponse")},
                               {"503", "Service is degraded", named("HealthResponse")}},
                 .security = Security::None},
         .access = Access::open},
    };
    return routes;
}

}  // namespace velkora::http
