#include "interfaces/http/modules/analytics/handlers.hpp"

#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/modules/analytics/dto.hpp"

namespace velkora::http::analytics {

namespace {

constexpr std::string_view kDefaultPeriod = "day";

template <typename T>
Response answer(shared::Result<T> report) {
    if (!report) return error_response(report.error());
    return ApiResponse<T>::success(std::move(*report)).into_response(200);
}

}  // namespace

boost::asio::awaitable<Response> analytics_summary(StateRef state, Request&) {
    auto report = co_await state->analytics->summary();
    co_return answer(std::move(report));
}

boost::asio::awaitable<Response> analytics_station_uptime(StateRef state, Request&) {
    auto report = co_await state->analytics->station_uptime();
    co_return answer(std::move(report));
}

boost::asio::awaitable<Response> analytics_revenue(StateRef state, Request& request) {
    auto params = read_query<PeriodParams>(request);
    if (!params) co_return std::move(params.error());
    auto report = co_await state->analytics->revenue(params->period.value_or(std::string(kDefaultPeriod)));
    co_return answer(std::move(report));
}

boost::asio::awaitable<Response> analytics_energy(StateRef state, Request& request) {
    auto params = read_query<PeriodParams>(request);
    if (!params) co_return std::move(params.error());
    auto report = co_await state->analytics->energy(params->period.value_or(std::string(kDefaultPeriod)));
    co_return answer(std::move(report));
}

boost::asio::awaitable<Response> analytics_peak_hours(StateRef state, Request& request) {
    auto params = read_query<PeakHoursParams>(request);
    if (!params) co_return std::move(params.error());
    auto report = co_await state->analytics->peak_hours(params->days);
    co_return answer(std::move(report));
}

Router analytics_routes(AnalyticsState state, AuthState auth) {
    auto shared_state = std::make_shared<const AnalyticsState>(std::move(state));
    Router routes;
    routes.get("/summary", scope::analytics_read, [shared_state](Request& r) { return analytics_summary(shared_state, r); });
    routes.get("/revenue", scope::analytics_read, [shared_state](Request& r) { return analytics_revenue(shared_state, r); });
    routes.get("/energy", scope::analytics_read, [shared_state](Request& r) { return analytics_energy(shared_state, r); });
    routes.get("/peak-hours", scope::analytics_read, [shared_state](Request& r) { return analytics_peak_hours(shared_state, r); });
    routes.get("/station-uptime", scope::analytics_read, [shared_state](Request& r) { return analytics_station_uptime(shared_state, r); });
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::analytics
