#include "interfaces/http/modules/monitoring/handlers.hpp"

#include "application/charging/services/heartbeat_monitor.hpp"
#include "application/charging/session/registry.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"

namespace velkora::http::monitoring {

boost::asio::awaitable<Response> get_heartbeat_statuses(StateRef state, Request& request) {
    auto page = read_query<OptionalPage>(request);
    if (!page) co_return std::move(page.error());
    shared::Result<std::vector<app::HeartbeatStatus>> statuses;
    if (page->asked())
        statuses = co_await state->heartbeat_monitor->get_statuses(page->offset(), page->size());
    else
        statuses = co_await state->heartbeat_monitor->get_all_statuses();
    if (!statuses) co_return error_response(statuses.error());  // a failed read is no empty view
    std::vector<HeartbeatStatusDto> list;
    list.reserve(statuses->size());
    for (auto& s : *statuses) list.push_back(HeartbeatStatusDto::of(std::move(s)));
    co_return ApiResponse<std::vector<HeartbeatStatusDto>>::success(std::move(list)).into_response(200);
}

boost::asio::awaitable<Response> get_connection_stats(StateRef state, Request&) {
    // Sessions of ids that are not stored count nowhere.
    auto counts = co_await state->heartbeat_monitor->connection_counts();
    if (!counts) co_return error_response(counts.error());  // a failed read is no empty view
    ConnectionStatsDto stats;
    stats.total = counts->total;
    stats.online = counts->connected;
    stats.stale = counts->stale;
    stats.offline = stats.total - stats.online;
    co_return ApiResponse<ConnectionStatsDto>::success(stats).into_response(200);
}

boost::asio::awaitable<Response> get_online_charge_points(StateRef state, Request&) {
    co_return ApiResponse<std::vector<std::string>>::success(state->registry->connected_ids()).into_response(200);
}

Router monitoring_routes(MonitoringState state, AuthState auth) {
    auto shared_state = std::make_shared<const MonitoringState>(std::move(state));
    Router routes;
    auto bind = [&shared_state](auto handler) {
        return [shared_state, handler](Request& r) { return handler(shared_state, r); };
    };
    routes.get("/heartbeats", scope::monitoring_read, bind(get_heartbeat_statuses));
    routes.get("/stats", scope::monitoring_read, bind(get_connection_stats));
    routes.get("/online", scope::monitoring_read, bind(get_online_charge_points));
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::monitoring
