#include "interfaces/http/modules/connectors/handlers.hpp"

#include "application/charging/services/station_admin.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_integer.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/connectors/dto.hpp"

#include <fmt/format.h>

namespace velkora::http::connectors {

using charge_points::ConnectorDto;
using shared::DomainError;

namespace {

// A failed change, as "<what>: <error>" with the error's status; a rule's refusal in its own words.
Response change_failed(std::string_view what, const DomainError& error) {
    if (error.is_refusal()) return error_response(error);
    return error_response(status_for(error), fmt::format("{}: {}", what, error.display()));
}

struct StationPath {
    std::string charge_point_id;
};
struct ConnectorPath {
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
};

std::expected<StationPath, Response> station_path(const Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) return std::unexpected(std::move(id.error()));
    return StationPath{std::move(*id)};
}

std::expected<ConnectorPath, Response> connector_path(const Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto connector = path_u32(request, "connector_id");
    if (!connector) return std::unexpected(std::move(connector.error()));
    return ConnectorPath{std::move(*id), *connector};
}

}  // namespace

boost::asio::awaitable<Response> list_connectors(AppStateRef state, Request& request) {
    auto path = station_path(request);
    if (!path) co_return std::move(path.error());
    auto cp = co_await state->stations->get(path->charge_point_id);
    if (!cp) co_return error_response(cp.error());
    std::vector<ConnectorDto> list;
    list.reserve(cp->connectors.size());
    for (const auto& c : cp->connectors) list.push_back(ConnectorDto::from_domain(c));
    co_return ApiResponse<std::vector<ConnectorDto>>::success(std::move(list)).into_response(200);
}

boost::asio::awaitable<Response> get_connector(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto connector = co_await state->stations->get_connector(path->charge_point_id, path->connector_id);
    if (!connector) co_return error_response(connector.error());
    co_return ApiResponse<ConnectorDto>::success(ConnectorDto::from_domain(*connector)).into_response(200);
}

boost::asio::awaitable<Response> create_connector(AppStateRef state, Request& request) {
    auto path = station_path(request);
    if (!path) co_return std::move(path.error());
    auto body = read_json<CreateConnectorRequest>(request);
    if (!body) co_return std::move(body.error());
    auto connector = co_await state->stations->add_connector(path->charge_point_id, body->connector_id);
    if (!connector) co_return error_response(connector.error());
    co_return ApiResponse<ConnectorDto>::success(ConnectorDto::from_domain(*connector)).into_response(201);
}

boost::asio::awaitable<Response> delete_connector(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto removed = co_await state->stations->remove_connector(path->charge_point_id, path->connector_id);
    if (!removed) co_return error_response(removed.error());
    co_return ApiResponse<>::success({}).into_response(200);
}

boost::asio::awaitable<Response> update_connector_pricing(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto body = read_json<UpdateConnectorPricingRequest>(request);
    if (!body) co_return std::move(body.error());
    auto updated = co_await state->stations->update_connector_pricing(path->charge_point_id, path->connector_id,
                                                                      std::move(*body).pricing());
    if (!updated) co_return change_failed("Failed to update pricing", updated.error());
    co_return ApiResponse<std::string>::success(fmt::format("Connector {} pricing updated", path->connector_id))
        .into_response(200);
}

boost::asio::awaitable<Response> get_connector_totals(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto connector = co_await state->stations->get_connector(path->charge_point_id, path->connector_id);
    if (!connector) co_return error_response(connector.error());
    co_return ApiResponse<ConnectorTotalsResponse>::success(ConnectorTotalsResponse::of(path->connector_id, *connector))
        .into_response(200);
}

boost::asio::awaitable<Response> reset_connector_shift(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto reset = co_await state->stations->reset_connector_shift(path->charge_point_id, path->connector_id);
    if (!reset) co_return change_failed("Failed to reset shift", reset.error());
    co_return ApiResponse<std::string>::success(fmt::format("Shift counters reset for connector {}", path->connector_id))
        .into_response(200);
}

boost::asio::awaitable<Response> reset_all_shifts(AppStateRef state, Request&) {
    auto reset = co_await state->stations->reset_all_shifts();
    if (!reset) co_return change_failed("Failed to reset all shifts", reset.error());
    co_return ApiResponse<std::string>::success("All shift counters reset").into_response(200);
}

Router connector_routes(AppStateRef state, AuthState auth) {
    Router routes;
    auto bind = [&state](auto handler) {
        return [state, handler](Request& r) { return handler(state, r); };
    };
    routes.get("/{charge_point_id}/connectors", scope::charge_points_read, bind(list_connectors));
    routes.post("/{charge_point_id}/connectors", scope::charge_points_write, bind(create_connector));
    routes.get("/{charge_point_id}/connectors/{connector_id}", scope::charge_points_read, bind(get_connector));
    routes.del("/{charge_point_id}/connectors/{connector_id}", scope::charge_points_write, bind(delete_connector));
    routes.put("/{charge_point_id}/connectors/{connector_id}/pricing", scope::charge_points_write, bind(update_connector_pricing));
    routes.get("/{charge_point_id}/connectors/{connector_id}/totals", scope::charge_points_read, bind(get_connector_totals));
    routes.post("/{charge_point_id}/connectors/{connector_id}/reset-shift", scope::charge_points_write, bind(reset_connector_shift));
    routes.post("/reset-all-shifts", scope::charge_points_write, bind(reset_all_shifts));
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::connectors
