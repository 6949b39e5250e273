// The documented components of the health check: its answer.
#include "interfaces/http/modules/health/health.hpp"
#include "interfaces/http/openapi/model.hpp"

namespace velkora::http::openapi {

namespace {

// Only the status is required: health_check puts a number in latency_ms after a successful probe
// and null otherwise.
Schema component_health() {
    return object("Component health status", {
        required("status", string_schema()),
        optional("latency_ms", uint64_schema()),
    });
}

// The database member refers to its schema by name, so health_components must register that same
// name.
Schema health_response() {
    return object("Service health response", {
        required("status", string_schema()),
        required("version", string_schema()),
        required("uptime_seconds", uint64_schema()),
        required("database", ref("ComponentHealth")),
        required("connected_charge_points", uint32_schema()),
    });
}

}  // namespace

}  // namespace velkora::http::openapi

namespace velkora::http {

// The schema functions are handed over uncalled; "HealthResponse" must also match the name used in
// health_routes.
std::vector<openapi::Component> health_components() {
    return {{"HealthResponse", openapi::health_response}, {"ComponentHealth", openapi::component_health}};
}

}  // namespace velkora::http
