/*
 * Answers the five dashboard analytics endpoints by awaiting the shared AnalyticsService and
 * wrapping its result. Control runs from the route table to a handler, which reads its query
 * record if it has one, calls the service and hands the result to answer(). A query that cannot be
 * read ends the request before the service is called. The handlers keep no state of their own
 * beyond the AnalyticsState they are given.
 */
#include "interfaces/http/modules/analytics/handlers.hpp"

#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/analytics/dto.hpp"

namespace velkora::http::analytics {

namespace {

// Stands in for a missing period in the revenue and energy handlers. The query table and the
// parameter texts also say "day", so they need changing along with it.
constexpr std::string_view kDefaultPeriod = "day";

// The common ending of the handlers: an error becomes an error response, and a report becomes the
// success envelope with status 200. The result is taken by value so that the report can be moved
// into the envelope instead of copied.
template <typename T>
Response answer(shared::Result<T> report) {
    if (!report) return error_response(report.error());
    return ApiResponse<T>::success(std::move(*report)).into_response(200);
}

boost::asio::awaitable<Response> analytics_summary(const AnalyticsState& state, Request&) {
    auto report = co_await state.analytics->summary();
    co_return answer(std::move(report));
}

boost::asio::awaitable<Response> analytics_station_uptime(const AnalyticsState& state, Request&) {
    auto report = co_await state.analytics->station_uptime();
    co_return answer(std::move(report));
}

// Turns the optional period into a definite string before calling the service: no period gives
// "day", while period=week passes "week" through unchanged.
boost::asio::awaitable<Response> analytics_revenue(const AnalyticsState& state, Request& request) {
    auto params = read_query<PeriodParams>(request);
    // The error held here is already a complete Response, so it is returned as it stands.
    if (!params) co_return std::move(params.error());
    auto report = co_await state.analytics->revenue(params->period.value_or(std::string(kDefaultPeriod)));
    co_return answer(std::move(report));
}

// Follows the same steps as revenue with the same query record, so a change to PeriodParams
// affects both endpoints.
boost::asio::awaitable<Response> analytics_energy(const AnalyticsState& state, Request& request) {
    auto params = read_query<PeriodParams>(request);
    if (!params) co_return std::move(params.error());
    auto report = co_await state.analytics->energy(params->period.value_or(std::string(kDefaultPeriod)));
    co_return answer(std::move(report));
}

boost::asio::awaitable<Response> analytics_peak_hours(const AnalyticsState& state, Request& request) {
    auto params = read_query<PeakHoursParams>(request);
    if (!params) co_return std::move(params.error());
    // The optional is passed on unresolved, unlike period: the service receives an empty value
    // when days is missing, and no 30 is filled in at this level.
    auto report = co_await state.analytics->peak_hours(params->days);
    co_return answer(std::move(report));
}

constexpr std::string_view kTag = "Analytics";

}  // namespace

// The returned span does not own the routes. The vector is static so that it outlives the call; a
// plain local would leave the span dangling. It is built once, on the first call.
std::span<const RouteDecl<AnalyticsState>> analytics_routes() {
    using namespace openapi;
    // The .query entries are pointers to the parameters() function of the record the handler
    // reads. If a handler changes to another record, its entry must change too, or the
    // documentation describes the wrong parameters. All five routes ask for the same read scope.
    static const std::vector<RouteDecl<AnalyticsState>> routes = {
        {.method = "GET", .path = "/api/v1/analytics/summary", .scope = scope::analytics_read,
         .handler = &analytics_summary,
         .doc = {.tag = kTag, .operation_id = "analytics_summary", .summary = "Overall dashboard summary.",
                 .responses = {{"200", "Dashboard summary", envelope("AnalyticsSummary")}}}},
        {.method = "GET", .path = "/api/v1/analytics/revenue", .scope = scope::analytics_read,
         .handler = &analytics_revenue,
         .doc = {.tag = kTag, .operation_id = "analytics_revenue",
                 .summary = "Revenue breakdown by day / week / month.", .query = {&PeriodParams::parameters},
                 .responses = {{"200", "Revenue breakdown", envelope("RevenueResponse")}}}},
        {.method = "GET", .path = "/api/v1/analytics/energy", .scope = scope::analytics_read,
         .handler = &analytics_energy,
         .doc = {.tag = kTag, .operation_id = "analytics_energy",
                 .summary = "Energy consumption breakdown by day / week / month.",
                 .query = {&PeriodParams::parameters},
                 .responses = {{"200", "Energy breakdown", envelope("EnergyResponse")}}}},
        {.method = "GET", .path = "/api/v1/analytics/peak-hours", .scope = scope::analytics_read,
         .handler = &analytics_peak_hours,
         .doc = {.tag = kTag, .operation_id = "analytics_peak_hours",
                 .summary = "Peak load hours — number of transactions and energy per hour of day.",
                 .query = {&PeakHoursParams::parameters},
                 .responses = {{"200", "Peak hours breakdown", envelope("PeakHoursResponse")}}}},
        {.method = "GET", .path = "/api/v1/analytics/station-uptime", .scope = scope::analytics_read,
         .handler = &analytics_station_uptime,
         .doc = {.tag = kTag, .operation_id = "analytics_station_uptime",
                 .summary = "Per-station uptime and aggregate statistics.",
                 .responses = {{"200", "Station uptime data", envelope("StationUptimeResponse")}}}},
    };
    return routes;
}

}  // namespace velkora::http::analytics
