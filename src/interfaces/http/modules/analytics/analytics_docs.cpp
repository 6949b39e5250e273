// Documentation of the dashboard analytics endpoints and their bodies.
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

Schema analytics_summary() {
    return object("Overall dashboard summary.", {
        required("total_stations", uint64_schema().describe("Total number of registered stations.")),
        required("stations_online", uint64_schema().describe("Stations currently online.")),
        required("stations_offline", uint64_schema().describe("Stations currently offline.")),
        required("active_transactions", uint64_schema().describe("Active (in-progress) transactions right now.")),
        required("transactions_today", uint64_schema().describe("Completed transactions today.")),
        required("revenue_today",
                 int64_schema().describe("Revenue today in smallest currency unit (e.g. cents/tiyin).")),
        required("revenue_month", int64_schema().describe("Revenue this month in smallest currency unit.")),
        required("energy_today_wh", int64_schema().describe("Total energy consumed today in Wh.")),
        required("energy_month_wh", int64_schema().describe("Total energy consumed this month in Wh.")),
        required("currency", string_schema().describe("Currency code (from most recent transaction, or \"UZS\").")),
    });
}

Schema revenue_response() {
    return object("Revenue breakdown response.", {
        required("granularity",
                 string_schema().describe("The requested period granularity (\"day\", \"week\", \"month\").")),
        required("buckets", array_of(ref("RevenueBucket"))),
        required("total_revenue", int64_schema().describe("Sum of all buckets.")),
        required("currency", string_schema()),
    });
}

Schema revenue_bucket() {
    return object("Revenue data point (one per day/week/month bucket).", {
        required("period", string_schema().describe("Bucket label (ISO date, ISO week, or YYYY-MM).")),
        required("revenue", int64_schema().describe("Total revenue in smallest currency unit.")),
        required("transaction_count", uint64_schema().describe("Number of completed transactions.")),
    });
}

Schema energy_response() {
    return object("Energy breakdown response.", {
        required("granularity", string_schema()),
        required("buckets", array_of(ref("EnergyBucket"))),
        required("total_energy_wh", int64_schema().describe("Sum of all buckets in Wh.")),
    });
}

Schema energy_bucket() {
    return object("Energy data point.", {
        required("period", string_schema().describe("Bucket label.")),
        required("energy_wh", int64_schema().describe("Energy consumed in Wh.")),
        required("transaction_count", uint64_schema().describe("Number of transactions.")),
    });
}

Schema peak_hours_response() {
    return object("Peak hours response.", {
        required("hours", array_of(ref("PeakHourEntry")).describe("24 entries, one per hour.")),
        required("busiest_hour", uint32_schema().describe("The busiest hour (0–23).")),
    });
}

Schema peak_hour_entry() {
    return object("Peak-hour entry (0–23).", {
        required("hour", uint32_schema().describe("Hour of day (0–23).")),
        required("transaction_count", uint64_schema().describe("Number of transactions that started in this hour.")),
        required("energy_wh", int64_schema().describe("Total energy consumed in this hour (Wh).")),
    });
}

Schema station_uptime_response() {
    return object("Station uptime response.", {required("stations", array_of(ref("StationUptimeEntry")))});
}

Schema station_uptime_entry() {
    return object("Per-station uptime entry.", {
        required("charge_point_id", string_schema()),
        required("vendor", string_schema()),
        required("model", string_schema()),
        required("status",
                 string_schema().describe("Current status (\"Online\" / \"Offline\" / \"Unavailable\" / \"Unknown\").")),
        required("is_connected", boolean_schema().describe("Whether the station is currently connected via WebSocket.")),
        optional("last_heartbeat", string_schema().describe("Last heartbeat as ISO 8601 (if any).")),
        optional("seconds_since_heartbeat", int64_schema().describe("Seconds since last heartbeat.")),
        required("total_transactions", uint64_schema().describe("Total completed transactions.")),
        required("total_energy_wh", int64_schema().describe("Total energy delivered (Wh).")),
    });
}

constexpr std::string_view kTag = "Analytics";

Parameter period_param() {
    return query_param("period", "Granularity: day, week, month (default: day)", string_schema());
}

}  // namespace

ModuleDocs analytics_docs() {
    ModuleDocs docs;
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
    docs.components = {
        {"AnalyticsSummary", analytics_summary},   {"RevenueResponse", revenue_response},
        {"RevenueBucket", revenue_bucket},         {"EnergyResponse", energy_response},
        {"EnergyBucket", energy_bucket},           {"PeakHoursResponse", peak_hours_response},
        {"PeakHourEntry", peak_hour_entry},        {"StationUptimeResponse", station_uptime_response},
        {"StationUptimeEntry", station_uptime_entry},
    };
    return docs;
}

}  // namespace velkora::http::openapi
