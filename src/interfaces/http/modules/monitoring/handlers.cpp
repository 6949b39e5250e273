#include "interfaces/http/modules/monitoring/handlers.hpp"

#include "application/charging/services/heartbeat_monitor.hpp"
#include "application/charging/session/registry.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"

namespace velkora::http::monitoring {

namespace {

bool is_stale(const app::HeartbeatStatus& s, std::chrono::seconds timeout) {
    return !s.seconds_since_heartbeat || *s.seconds_since_heartbeat > timeout.count();
}

}  // namespace

boost::asio::awaitable<Response> get_heartbeat_statuses(StateRef state, Request&) {
    auto statuses = co_await state->heartbeat_monitor->get_all_statuses();
    if (!statuses) co_return error_response(statuses.error());  // a failed read is no empty view
    std::vector<HeartbeatStatusDto> list;
    list.reserve(statuses->size());
    for (auto& s : *statuses) list.push_back(HeartbeatStatusDto::of(std::move(s)));
    co_return ApiResponse<std::vector<HeartbeatStatusDto>>::success(std::move(list)).into_response(200);
}

boost::asio::awaitable<Response> get_connection_stats(StateRef state, Request&) {
    // The monitor's records carry what the summary counts: the live session and the heartbeat age
    // of every stored station (sessions of unknown ids are not in them).
    auto statuses = co_await state->heartbeat_monitor->get_all_statuses();
    if (!statuses) co_return error_response(statuses.error());  // a failed read is no empty view
    const auto timeout = state->heartbeat_monitor->settings().offline_threshold;
    ConnectionStatsDto stats;
    stats.total = statuses->size();
    for (const auto& s : *statuses) {
        if (s.is_connected) ++stats.online;
        if (is_stale(s, timeout)) ++stats.stale;
    }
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
