/*
 * Answers the three monitoring reads from the state's heartbeat monitor and session registry.
 * Heartbeats and counts come from the monitor, can fail, and are converted to DTOs before they are
 * wrapped in the common response envelope. The list of online ids comes straight from the
 * registry. The route table at the end ties each handler to its path, scope and documentation.
 */
#include "interfaces/http/modules/monitoring/handlers.hpp"

#include "application/charging/services/heartbeat_monitor.hpp"
#include "application/charging/session/registry.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"

namespace velkora::http::monitoring {

namespace {

// A query that cannot be read is answered with the rejection read_query prepared, before the
// monitor is called. With paging asked for, only that page is fetched; otherwise the whole list
// is.
boost::asio::awaitable<Response> get_heartbeat_statuses(const MonitoringState& state, Request& request) {
    auto page = read_query<OptionalPage>(request);
    if (!page) co_return std::move(page.error());
    shared::Result<std::vector<app::HeartbeatStatus>> statuses;
    if (page->asked())
        statuses = co_await state.heartbeat_monitor->get_statuses(page->offset(), page->size());
    else
        statuses = co_await state.heartbeat_monitor->get_all_statuses();
    if (!statuses) co_return error_response(statuses.error());  // a failed read is no empty view
    std::vector<HeartbeatStatusDto> list;
    list.reserve(statuses->size());
    // Moves each record out, so statuses holds only moved-from elements afterwards.
    for (auto& s : *statuses) list.push_back(HeartbeatStatusDto::of(std::move(s)));
    co_return ApiResponse<std::vector<HeartbeatStatusDto>>::success(std::move(list)).into_response(200);
}

boost::asio::awaitable<Response> get_connection_stats(const MonitoringState& state, Request&) {
    // Sessions of ids that are not stored count nowhere.
    auto counts = co_await state.heartbeat_monitor->connection_counts();
    if (!counts) co_return error_response(counts.error());  // a failed read is no empty view
    ConnectionStatsDto stats;
    stats.total = counts->total;
    stats.online = counts->connected;
    stats.stale = counts->stale;
    // The subtraction is unsigned, so connected must not exceed total; counting stored stations
    // alone keeps it so. With 10 stored and 7 connected, 3 are offline. The stale count is
    // reported beside these and does not enter the sum.
    stats.offline = stats.total - stats.online;
    co_return ApiResponse<ConnectionStatsDto>::success(stats).into_response(200);
}

// Has no error branch because it asks the registry alone. Ids that are not stored can appear here,
// so the list may be longer than the online count of get_connection_stats.
boost::asio::awaitable<Response> get_online_charge_points(const MonitoringState& state, Request&) {
    co_return ApiResponse<std::vector<std::string>>::success(state.registry->connected_ids()).into_response(200);
}

constexpr std::string_view kTag = "Monitoring";

}  // namespace

std::span<const RouteDecl<MonitoringState>> monitoring_routes() {
    using namespace openapi;
    // Built on the first call and kept for the life of the program, since the returned span points
    // into it. Paths, operation ids and response schemas appear again in monitoring_docs and have
    // to agree with it.
    static const std::vector<RouteDecl<MonitoringState>> routes = {
        {.method = "GET", .path = "/api/v1/monitoring/heartbeats", .scope = scope::monitoring_read,
         .handler = &get_heartbeat_statuses,
         .doc = {.tag = kTag, .operation_id = "get_heartbeat_statuses", .query = {&OptionalPage::parameters},
                 .responses = {{"200", "Heartbeat statuses", envelope_of_list("HeartbeatStatusDto")}}}},
        {.method = "GET", .path = "/api/v1/monitoring/stats", .scope = scope::monitoring_read,
         .handler = &get_connection_stats,
         .doc = {.tag = kTag, .operation_id = "get_connection_stats",
                 .responses = {{"200", "Connection stats", envelope("ConnectionStatsDto")}}}},
        // Its own id: the charge-point module documents another list of online stations.
        {.method = "GET", .path = "/api/v1/monitoring/online", .scope = scope::monitoring_read,
         .handler = &get_online_charge_points,
         .doc = {.tag = kTag, .operation_id = "get_monitoring_online_charge_points",
                 .responses = {{"200", "Online charge point IDs", envelope_of_list("String")}}}},
    };
    return routes;
}

}  // namespace velkora::http::monitoring
