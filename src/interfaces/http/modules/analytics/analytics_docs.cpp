// Documentation of the dashboard analytics endpoints and their bodies.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// The route table in handlers.cpp keeps its own constant with this same text, so a change of tag
// has to be made in both places.
constexpr std::string_view kTag = "Analytics";

// Shared by the revenue and energy operations, which read the same PeriodParams record. The text
// repeats the one in that record's query table; the default it mentions is applied by the
// handlers, not here.
Parameter period_param() {
    return query_param("period", "Granularity: day, week, month (default: day)", string_schema());
}

}  // namespace

ModuleDocs analytics_docs() {
    ModuleDocs docs;
    // Paths, operation ids and response texts match the route table in handlers.cpp. The names
    // given to envelope() are the published record names from dto.cpp, not the C++ type names:
    // RevenueReport is published as "RevenueResponse", so that is the name to use here.
    docs.operations = {
        {.method = Method::Get, .path = "/api/v1/analytics/summary", .tag = kTag, .operation_id = "analytics_summary",
         .summary = "Overall dashboard summary.",
         .responses = {{"200", "Dashboard summary", envelope("AnalyticsSummary")}}},
        {.method = Method::Get, .path = "/api/v1/analytics/revenue", .tag = kTag, .operation_id = "analytics_revenue",
         .summary = "Revenue breakdown by day / week / month.", .parameters = {period_param()},
         .responses = {{"200", "Revenue breakdown", envelope("RevenueResponse")}}},
        {.method = Method::Get, .path = "/api/v1/analytics/energy", .tag = kTag, .operation_id = "analytics_energy",
         .summary = "Energy consumption breakdown by day / week / month.", .parameters = {period_param()},
         .responses = {{"200", "Energy breakdown", envelope("EnergyResponse")}}},
        {.method = Method::Get, .path = "/api/v1/analytics/peak-hours", .tag = kTag,
         .operation_id = "analytics_peak_hours",
         .summary = "Peak load hours — number of transactions and energy per hour of day.",
         .parameters = {query_param("days", "Look-back period in days (default 30)", uint32_schema())},
         .responses = {{"200", "Peak hours breakdown", envelope("PeakHoursResponse")}}},
        {.method = Method::Get, .path = "/api/v1/analytics/station-uptime", .tag = kTag,
         .operation_id = "analytics_station_uptime", .summary = "Per-station uptime and aggregate statistics.",
         .responses = {{"200", "Station uptime data", envelope("StationUptimeResponse")}}},
    };
    // Supplies the schemas that the envelope() names above refer to, including the bucket and
    // entry records reached through the reports.
    docs.components = analytics::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
