// Documentation of the health check and its body.
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

Schema component_health() {
    return object("Component health status", {
        required("status", string_schema()),
        optional("latency_ms", uint64_schema()),
    });
}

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

ModuleDocs health_docs() {
    ModuleDocs docs;
    docs.operations.push_back({
        .method = Method::Get,
        .path = "/health",
        .tag = "Health",
        .operation_id = "health_check",
        .responses = {{"200", "Service is healthy", named("HealthResponse")},
                      {"503", "Service is degraded", named("HealthResponse")}},
        .security = Security::None,
    });
    docs.components = {{"HealthResponse", health_response}, {"ComponentHealth", component_health}};
    return docs;
}

}  // namespace velkora::http::openapi
