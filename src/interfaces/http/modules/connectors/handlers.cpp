/*
 * Serves the connector endpoints: listing, reading, creating and deleting connectors, setting
 * their price and handling their counters. A handler reads its path parameters and, where there is
 * one, the body, then awaits one service or storage call and wraps the result. The first step that
 * fails ends the request with its error response, so nothing is changed on bad input. Connector
 * data goes through state.stations, while the two shift resets run storage operations directly.
 * The route table at the end ties handlers to paths, access scopes and documentation.
 */
#include "interfaces/http/modules/connectors/handlers.hpp"

#include "application/charging/services/station_admin.hpp"
#include "domain/storage/charge_points.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_integer.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/connectors/dto.hpp"

#include <fmt/format.h>

namespace velkora::http::connectors {

using charge_points::ConnectorDto;
using shared::DomainError;

namespace {

namespace cps = domain::storage::charge_points;

// A failed change, as "<what>: <error>" with the error's status; a rule's refusal in its own words.
Response change_failed(std::string_view what, const DomainError& error) {
    // Has to come before the general case, which would put the prefix in front of the rule's own
    // wording. For another error that displays as "timeout", the caller's "Failed to reset shift"
    // gives "Failed to reset shift: timeout".
    if (error.is_refusal()) return error_response(error);
    return error_response(status_for(error), fmt::format("{}: {}", what, error.display()));
}

// Owns its text, so a handler can keep using the id after it has been suspended, whatever happens
// to the request's buffers.
struct StationPath {
    std::string charge_point_id;
};
// Names one connector by station and number. The number is meant to be read together with the
// station id, and the calls below pass both.
struct ConnectorPath {
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
};

// Yields either the station id or a finished error response. Handlers return that response as it
// is and need no error mapping of their own for the path.
std::expected<StationPath, Response> station_path(const Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) return std::unexpected(std::move(id.error()));
    return StationPath{std::move(*id)};
}

// Checks the station id first, so when both parameters are bad the reply speaks of the station id.
std::expected<ConnectorPath, Response> connector_path(const Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) return std::unexpected(std::move(id.error()));
    // The number is parsed as an unsigned 32-bit value, the type that the documented uint32 schema
    // promises.
    auto connector = path_u32(request, "connector_id");
    if (!connector) return std::unexpected(std::move(connector.error()));
    return ConnectorPath{std::move(*id), *connector};
}

// Loads the whole charge point and converts its connectors. A failed station lookup is an error,
// while a station without connectors gives 200 with an empty list.
boost::asio::awaitable<Response> list_connectors(const charge_points::AppState& state, Request& request) {
    auto path = station_path(request);
    if (!path) co_return std::move(path.error());
    auto cp = co_await state.stations->get(path->charge_point_id);
    if (!cp) co_return error_response(cp.error());
    std::vector<ConnectorDto> list;
    // The final size is known, so the list is allocated once and does not grow during the loop.
    list.reserve(cp->connectors.size());
    for (const auto& c : cp->connectors) list.push_back(ConnectorDto::from_domain(c));
    co_return ApiResponse<std::vector<ConnectorDto>>::success(std::move(list)).into_response(200);
}

// Asks for the one connector directly instead of loading the station and searching its list.
boost::asio::awaitable<Response> get_connector(const charge_points::AppState& state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto connector = co_await state.stations->get_connector(path->charge_point_id, path->connector_id);
    if (!connector) co_return error_response(connector.error());
    co_return ApiResponse<ConnectorDto>::success(ConnectorDto::from_domain(*connector)).into_response(200);
}

// The new connector's number comes from the body, since the path names only the station. The path
// is read first, so a bad path is reported before a bad body.
boost::asio::awaitable<Response> create_connector(const charge_points::AppState& state, Request& request) {
    auto path = station_path(request);
    if (!path) co_return std::move(path.error());
    auto body = read_json<CreateConnectorRequest>(request);
    if (!body) co_return std::move(body.error());
    auto connector = co_await state.stations->add_connector(path->charge_point_id, body->connector_id);
    if (!connector) co_return error_response(connector.error());
    // The reply is built from the connector the service returned, not from the request, and uses
    // 201 because something was created.
    co_return ApiResponse<ConnectorDto>::success(ConnectorDto::from_domain(*connector)).into_response(201);
}

// Makes no check of its own on whether the connector may go. A reason against it comes back as the
// error of remove_connector, and success carries an empty payload.
boost::asio::awaitable<Response> delete_connector(const charge_points::AppState& state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto removed = co_await state.stations->remove_connector(path->charge_point_id, path->connector_id);
    if (!removed) co_return error_response(removed.error());
    co_return ApiResponse<>::success({}).into_response(200);
}

// The order is path, body, price bound, then storage, so a price beyond the bound never reaches
// the update.
boost::asio::awaitable<Response> update_connector_pricing(const charge_points::AppState& state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto body = read_json<UpdateConnectorPricingRequest>(request);
    if (!body) co_return std::move(body.error());
    // pricing() can be called only on an rvalue, hence the std::move. It moves the currency out,
    // so body must not be read afterwards. A body with 150 and "UZS" becomes a ConnectorPricing
    // with the same two values.
    auto pricing = std::move(*body).pricing();
    // A body whose price no bill could hold is refused as unprocessable, naming the bound.
    if (const auto why = pricing.beyond_bound()) co_return error_response(422, std::string(*why));
    // The pricing is given away here, which is why the bound was tested on it beforehand.
    auto updated = co_await state.stations->update_connector_pricing(path->charge_point_id, path->connector_id,
                                                                      std::move(pricing));
    if (!updated) co_return change_failed("Failed to update pricing", updated.error());
    // Confirms with a message and does not return the stored price. For connector 2 the text is
    // "Connector 2 pricing updated".
    co_return ApiResponse<std::string>::success(fmt::format("Connector {} pricing updated", path->connector_id))
        .into_response(200);
}

// Uses the same lookup as get_connector but returns the price and counters view. The number from
// the path is handed to of(), which puts it in the reply.
boost::asio::awaitable<Response> get_connector_totals(const charge_points::AppState& state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto connector = co_await state.stations->get_connector(path->charge_point_id, path->connector_id);
    if (!connector) co_return error_response(connector.error());
    co_return ApiResponse<ConnectorTotalsResponse>::success(ConnectorTotalsResponse::of(path->connector_id, *connector))
        .into_response(200);
}

// Runs the storage operation chosen by the template argument, with station id and connector number
// as its inputs. Failures go through change_failed, so they carry the prefix unless a rule refused
// the change.
boost::asio::awaitable<Response> reset_connector_shift(const charge_points::AppState& state, Request& request) {
    auto path = connector_path(request);
    if (!path) co_return std::move(path.error());
    auto reset = co_await state.storage->run<cps::ResetConnectorShift>(path->charge_point_id, path->connector_id);
    if (!reset) co_return change_failed("Failed to reset shift", reset.error());
    co_return ApiResponse<std::string>::success(fmt::format("Shift counters reset for connector {}", path->connector_id))
        .into_response(200);
}

// Takes no input, so the request is left unnamed and there is no path to validate. The call cannot
// be narrowed to one station; reset_connector_shift handles a single connector.
boost::asio::awaitable<Response> reset_all_shifts(const charge_points::AppState& state, Request&) {
    auto reset = co_await state.storage->run<cps::ResetAllShifts>();
    if (!reset) co_return change_failed("Failed to reset all shifts", reset.error());
    co_return ApiResponse<std::string>::success("All shift counters reset").into_response(200);
}

// Local to this translation unit, like the constant of the same name beside the catalog
// operations. Both must hold the same text for the endpoints to stay in one group.
constexpr std::string_view kTag = "Connectors";

openapi::Parameter station_id() { return openapi::path_param("charge_point_id", "Charge point ID"); }
// Differs from connector_id() below only in its description. Both stand for the connector_id
// placeholder that connector_path() reads.
openapi::Parameter connector_number() { return openapi::path_param("connector_id", "Connector number", openapi::uint32_schema()); }
openapi::Parameter connector_id() { return openapi::path_param("connector_id", "Connector ID", openapi::uint32_schema()); }

}  // namespace

// Returns a view of a table built on the first call. C++ guarantees that the initialisation of a
// local static runs once, even when threads call this together.
std::span<const RouteDecl<charge_points::AppState>> connector_routes() {
    using namespace openapi;
    // The placeholders must be spelt as station_path() and connector_path() read them,
    // charge_point_id and connector_id, or the lookup in the handler fails. GET routes take the
    // read scope and all others the write scope, including both shift resets. Documentation stands
    // beside each handler, and its path parameters must cover the placeholders in the path.
    static const std::vector<RouteDecl<charge_points::AppState>> routes = {
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/connectors",
         .scope = scope::charge_points_read, .handler = &list_connectors,
         .doc = {.tag = kTag, .operation_id = "list_connectors", .path_params = {station_id()},
                 .responses = {{"200", "List of connectors", envelope_of_list("ConnectorDto")},
                               {"404", "Not found", {}}}}},
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}",
         .scope = scope::charge_points_read, .handler = &get_connector,
         .doc = {.tag = kTag, .operation_id = "get_connector", .path_params = {station_id(), connector_number()},
                 .responses = {{"200", "Connector details", envelope("ConnectorDto")}, {"404", "Not found", {}}}}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/connectors",
         .scope = scope::charge_points_write, .handler = &create_connector,
         .doc = {.tag = kTag, .operation_id = "create_connector", .path_params = {station_id()},
                 .request = "CreateConnectorRequest",
                 .responses = {{"201", "Connector created", envelope("ConnectorDto")},
                               {"404", "Not found", {}},
                               {"409", "Already exists", {}}}}},
        {.method = "DELETE", .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}",
         .scope = scope::charge_points_write, .handler = &delete_connector,
         .doc = {.tag = kTag, .operation_id = "delete_connector", .path_params = {station_id(), connector_number()},
                 .responses = {{"200", "Deleted", {}}, {"404", "Not found", {}}, {"409", "Connector in use", {}}}}},
        {.method = "PUT", .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/pricing",
         .scope = scope::charge_points_write, .handler = &update_connector_pricing,
         .doc = {.tag = kTag, .operation_id = "update_connector_pricing",
                 .summary = "Update connector pricing (price per kWh + currency)",
                 .path_params = {station_id(), connector_id()}, .request = "UpdateConnectorPricingRequest",
                 .responses = {{"200", "Pricing updated", envelope("String")},
                               {"404", "Charge point or connector not found", {}}}}},
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/totals",
         .scope = scope::charge_points_read, .handler = &get_connector_totals,
         .doc = {.tag = kTag, .operation_id = "get_connector_totals",
                 .summary = "Get connector totalizers (lifetime + shift counters)",
                 .path_params = {station_id(), connector_id()},
                 .responses = {{"200", "Connector totals", envelope("ConnectorTotalsResponse")},
                               {"404", "Not found", {}}}}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/reset-shift",
         .scope = scope::charge_points_write, .handler = &reset_connector_shift,
         .doc = {.tag = kTag, .operation_id = "reset_connector_shift",
                 .summary = "Reset a single connector's shift counters",
                 .path_params = {station_id(), connector_id()},
                 .responses = {{"200", "Shift counters reset", envelope("String")}, {"404", "Not found", {}}}}},
        {.method = "POST", .path = "/api/v1/charge-points/reset-all-shifts", .scope = scope::charge_points_write,
         .handler = &reset_all_shifts,
         .doc = {.tag = kTag, .operation_id = "reset_all_shifts",
                 .summary = "Reset ALL connectors' shift counters across all charge points",
                 .responses = {{"200", "All shift counters reset", envelope("String")}}}},
    };
    // The vector converts to a span without copying. The span stays valid because the static
    // vector is not changed after it is built.
    return routes;
}

}  // namespace velkora::http::connectors
