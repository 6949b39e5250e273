#include "interfaces/http/modules/connectors/handlers.hpp"

#include "domain/repositories/repository_provider.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_integer.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/connectors/dto.hpp"

#include <fmt/format.h>

#include <limits>

namespace velkora::http::connectors {

using charge_points::ConnectorDto;
using shared::DomainError;

namespace {

constexpr auto kMaxStoredConnectorId = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

Response station_not_found(std::string_view id) {
    return error_response(404, fmt::format("Charge point '{}' not found", id));
}

// A failed change, as "<what>: <error>" with the error's status.
Response change_failed(std::string_view what, const DomainError& error) {
    return error_response(status_for(error), fmt::format("{}: {}", what, error.display()));
}

// The station with its connectors, or the answer that ends the request.
boost::asio::awaitable<std::expected<domain::ChargePoint, Response>> load_station(const AppStateRef& state,
                                                                                  const std::string& id) {
    auto found = co_await state->repositories->charge_points().find_by_id(id);
    if (!found) co_return std::unexpected(error_response(found.error()));
    if (!*found) co_return std::unexpected(station_not_found(id));
    co_return std::move(**found);
}

// Stored connector numbers fit 31 bits; a larger path value simply names no connector.
const domain::Connector* find_connector(const domain::ChargePoint& cp, std::uint32_t connector_id) {
    if (connector_id > kMaxStoredConnectorId) return nullptr;
    return cp.find_connector(static_cast<std::int32_t>(connector_id));
}

struct StationPath {
    std::string charge_point_id;
};
struct ConnectorPath {
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
};

Response connector_not_found(const ConnectorPath& path) {
    return error_response(404, fmt::format("Connector {} not found on charge point '{}'", path.connector_id,
                                           path.charge_point_id));
}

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
    auto cp = co_await load_station(state, path->charge_point_id);
    if (!cp) co_return std::move(cp.error());
    std::vector<ConnectorDto> list;
    list.reserve(cp->connectors.size());
    for (const auto& c : cp->connectors) list.push_back(ConnectorDto::from_domain(c));
    co_return ApiResponse<std::vector<ConnectorDto>>::success(std::move(list)).into_response(200);
}

boost::asio::awaitable<Response> get_connector(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto cp = co_await load_station(state, path->charge_point_id);
    if (!cp) co_return std::move(cp.error());
    const auto* connector = find_connector(*cp, path->connector_id);
    if (!connector) co_return connector_not_found(*path);
    co_return ApiResponse<ConnectorDto>::success(ConnectorDto::from_domain(*connector)).into_response(200);
}

boost::asio::awaitable<Response> create_connector(AppStateRef state, Request& request) {
    auto path = station_path(request);
    if (!path) co_return std::move(path.error());
    auto body = read_json<CreateConnectorRequest>(request);
    if (!body) co_return std::move(body.error());
    const auto number = body->connector_id;
    if (number == 0) co_return error_response(400, "Connector ID must be >= 1");
    if (number > kMaxStoredConnectorId)
        co_return error_response(400, fmt::format("Connector ID must be <= {}", kMaxStoredConnectorId));

    // Checked and written in one step: a station report or a password change that lands meanwhile
    // is not overwritten from an older read of the station.
    const auto& id = path->charge_point_id;
    auto added = co_await state->repositories->charge_points().add_connector(id, static_cast<std::int32_t>(number));
    if (!added) co_return error_response(added.error());
    switch (*added) {
        case domain::ConnectorAddOutcome::no_station:
            co_return station_not_found(id);
        case domain::ConnectorAddOutcome::exists:
            co_return error_response(409, fmt::format("Connector {} already exists on '{}'", number, id));
        case domain::ConnectorAddOutcome::added:
            break;
    }
    const auto connector = domain::Connector::create(static_cast<std::int32_t>(number));
    co_return ApiResponse<ConnectorDto>::success(ConnectorDto::from_domain(connector)).into_response(201);
}

boost::asio::awaitable<Response> delete_connector(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    const auto& id = path->charge_point_id;
    const auto number = path->connector_id;
    auto missing_connector = [&] { return error_response(404, fmt::format("Connector {} not found on '{}'", number, id)); };
    // Stored connector numbers fit 31 bits; a larger one names no connector.
    if (number > kMaxStoredConnectorId) {
        auto cp = co_await load_station(state, id);
        if (!cp) co_return std::move(cp.error());
        co_return missing_connector();
    }

    auto removed = co_await state->repositories->charge_points().remove_connector(id, static_cast<std::int32_t>(number));
    if (!removed) co_return error_response(removed.error());
    switch (*removed) {
        case domain::ConnectorRemoveOutcome::no_station:
            co_return station_not_found(id);
        case domain::ConnectorRemoveOutcome::no_connector:
            co_return missing_connector();
        case domain::ConnectorRemoveOutcome::charging:
            co_return error_response(409, fmt::format("Cannot delete connector {} — currently charging", number));
        case domain::ConnectorRemoveOutcome::removed:
            break;
    }
    co_return ApiResponse<>::success({}).into_response(200);
}

boost::asio::awaitable<Response> update_connector_pricing(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto body = read_json<UpdateConnectorPricingRequest>(request);
    if (!body) co_return std::move(body.error());
    // A negative tariff would bill the station's owner for every kWh sold.
    if (body->price_per_kwh < 0) co_return error_response(400, "price_per_kwh must be >= 0");

    auto updated = co_await state->repositories->charge_points().update_connector_pricing(
        path->charge_point_id, path->connector_id, body->price_per_kwh, std::move(body->currency));
    if (!updated) co_return change_failed("Failed to update pricing", updated.error());
    co_return ApiResponse<std::string>::success(fmt::format("Connector {} pricing updated", path->connector_id))
        .into_response(200);
}

boost::asio::awaitable<Response> get_connector_totals(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto cp = co_await load_station(state, path->charge_point_id);
    if (!cp) co_return std::move(cp.error());
    const auto* connector = find_connector(*cp, path->connector_id);
    if (!connector) co_return connector_not_found(*path);
    co_return ApiResponse<ConnectorTotalsResponse>::success(ConnectorTotalsResponse::of(path->connector_id, *connector))
        .into_response(200);
}

boost::asio::awaitable<Response> reset_connector_shift(AppStateRef state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto reset = co_await state->repositories->charge_points().reset_connector_shift(path->charge_point_id,
                                                                                     path->connector_id);
    if (!reset) co_return change_failed("Failed to reset shift", reset.error());
    co_return ApiResponse<std::string>::success(fmt::format("Shift counters reset for connector {}", path->connector_id))
        .into_response(200);
}

boost::asio::awaitable<Response> reset_all_shifts(AppStateRef state, Request&) {
    auto reset = co_await state->repositories->charge_points().reset_all_shifts();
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
