// Documentation of the monitoring views: heartbeat statuses, connection counts, online stations.
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

Schema connection_stats_dto() {
    return object({}, {
        required("total", count_schema()),
        required("online", count_schema()),
        required("offline", count_schema()),
        required("stale", count_schema()),
    });
}

// The two times are ready-made RFC 3339 text, hence no "date-time" format.
Schema heartbeat_status_dto() {
    return object({}, {
        required("charge_point_id", string_schema()),
        optional("last_heartbeat", string_schema()),
        optional("last_seen", string_schema()),
        required("is_connected", boolean_schema()),
        required("status", string_schema()),
        optional("seconds_since_heartbeat", int64_schema()),
    });
}

constexpr std::string_view kTag = "Monitoring";

}  // namespace

ModuleDocs monitoring_docs() {
    ModuleDocs docs;
    docs.operations = {
        {.method = Method::Get, .path = "/api/v1/monitoring/heartbeats", .tag = kTag,
         .operation_id = "get_heartbeat_statuses",
         .responses = {{"200", "Heartbeat statuses", envelope_of_list("HeartbeatStatusDto")}}},
        {.method = Method::Get, .path = "/api/v1/monitoring/stats", .tag = kTag,
         .operation_id = "get_connection_stats",
         .responses = {{"200", "Connection stats", envelope("ConnectionStatsDto")}}},
        // Its own id: the charge-point module documents another list of online stations.
        {.method = Method::Get, .path = "/api/v1/monitoring/online", .tag = kTag,
         .operation_id = "get_monitoring_online_charge_points",
         .responses = {{"200", "Online charge point IDs", envelope_of_list("String")}}},
    };
    docs.components = {{"HeartbeatStatusDto", heartbeat_status_dto}, {"ConnectionStatsDto", connection_stats_dto}};
    return docs;
}

}  // namespace velkora::http::openapi
