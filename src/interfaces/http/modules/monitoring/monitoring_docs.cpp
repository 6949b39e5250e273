// Documentation of the monitoring views: heartbeat statuses, connection counts, online stations.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/monitoring/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

constexpr std::string_view kTag = "Monitoring";

}  // namespace

ModuleDocs monitoring_docs() {
    ModuleDocs docs;
    docs.operations = {
        {.method = Method::Get, .path = "/api/v1/monitoring/heartbeats", .tag = kTag,
         .operation_id = "get_heartbeat_statuses",
         .parameters = {query_param("page", "With limit or alone: only this page of the list (default 1)", uint32_schema()),
                        query_param("limit", "Stations a page (default 50); without page or limit, the whole list",
                                    uint32_schema())},
         .responses = {{"200", "Heartbeat statuses", envelope_of_list("HeartbeatStatusDto")}}},
        {.method = Method::Get, .path = "/api/v1/monitoring/stats", .tag = kTag,
         .operation_id = "get_connection_stats",
         .responses = {{"200", "Connection stats", envelope("ConnectionStatsDto")}}},
        // Its own id: the charge-point module documents another list of online stations.
        {.method = Method::Get, .path = "/api/v1/monitoring/online", .tag = kTag,
         .operation_id = "get_monitoring_online_charge_points",
         .responses = {{"200", "Online charge point IDs", envelope_of_list("String")}}},
    };
    docs.components = monitoring::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
