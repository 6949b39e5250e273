/*
 * Serves the station endpoints from three sources: the admin service for changes and for reading
 * one station, the store for the list and the counters, and the session registry for what is
 * connected at this moment. A handler checks the path id and the body first, awaits its source,
 * and passes a failure to error_response, which sets the status. Where a station is shown, its
 * stored record is joined with the live state from the registry just before the answer is built.
 * State and request are references, so they must stay alive until the coroutine ends.
 */
#include "interfaces/http/modules/charge_points/handlers.hpp"

#include "application/charging/services/station_admin.hpp"
#include "application/charging/session/registry.hpp"
#include "domain/storage/charge_points.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velkora::http::charge_points {

namespace {

namespace cps = domain::storage::charge_points;

// Clamps instead of cutting off the high bits: 4294967296 becomes 4294967295, where a bare cast
// would give 0.
std::uint32_t count32(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX)); }

// Shared by setting and removing a password. The braces fill SetPasswordResponse in the order of
// its members, so message has to stay ahead of has_password.
Response password_answer(std::string message, bool has_password) {
    return ApiResponse<SetPasswordResponse>::success({std::move(message), has_password}).into_response(200);
}

boost::asio::awaitable<Response> list_charge_points(const AppState& state, Request& request) {
    auto page = read_query<OptionalPage>(request);
    if (!page) co_return std::move(page.error());
    // Stays empty unless the client asked for paging, and an empty window makes the query return
    // the whole list. The offset and size are taken only when asked for, so the paging defaults do
    // not shorten a plain request.
    std::optional<domain::StationPage> window;
    if (page->asked()) window = domain::StationPage{.offset = page->offset(), .limit = page->size()};
    auto all = co_await state.storage->run<cps::FindAll>(std::move(window));
    if (!all) co_return error_response(all.error());
    std::vector<ChargePointDto> list;
    list.reserve(all->size());
    // Connection state is looked up per station after the query has returned, so it is as fresh as
    // the answer allows. It can be newer than the stored status beside it.
    for (const auto& cp : *all) list.push_back(ChargePointDto::from_domain(cp, state.registry->is_connected(cp.id)));
    co_return ApiResponse<std::vector<ChargePointDto>>::success(std::move(list)).into_response(200);
}

boost::asio::awaitable<Response> create_charge_point(const AppState& state, Request& request) {
    // Parses and validates in one step; malformed JSON and broken rules both come back as a
    // finished response. Past this point the id, the password rules' counterpart for stations and
    // the connector count have been checked.
    auto body = read_validated_json<CreateChargePointRequest>(request);
    if (!body) co_return std::move(body.error());
    // Named first: g++ 12 mishandles a braced temporary passed by value to a coroutine.
    app::NewStation station{.id = std::move(body->id),
                            .vendor = std::move(body->vendor),
                            .model = std::move(body->model),
                            .serial_number = std::move(body->serial_number),
                            .num_connectors = body->num_connectors};
    auto cp = co_await state.stations->create(std::move(station));
    if (!cp) co_return error_response(cp.error());
    // Uses the id of the stored station, as body->id has been moved from by now. The state is
    // asked for and not assumed to be false, so the answer agrees with the registry.
    const bool online = state.registry->is_connected(cp->id);
    co_return ApiResponse<ChargePointDto>::success(ChargePointDto::from_domain(*cp, online)).into_response(201);
}

boost::asio::awaitable<Response> get_charge_point_stats(const AppState& state, Request&) {
    // Staleness is not asked for here.
    auto counts = co_await state.storage->run<cps::CountStations>(state.registry->connected_ids(), shared::utc_now(),
                                                                  std::chrono::seconds::max());
    if (!counts) co_return error_response(counts.error());
    ChargePointStats stats;
    // Narrowed before the subtraction below, so the figures shown agree with each other. With 10
    // stations, 4 of them connected, online is 4 and offline is 10 - 4 = 6. Charging is counted
    // separately and is not a third share of the total.
    stats.total = count32(counts->total);
    stats.online = count32(counts->connected);
    stats.charging = count32(counts->charging);
    stats.offline = stats.total - stats.online;
    co_return ApiResponse<ChargePointStats>::success(stats).into_response(200);
}

boost::asio::awaitable<Response> get_online_charge_points(const AppState& state, Request&) {
    // The registry alone answers this, with no call to the store, so there is no storage error to
    // handle.
    co_return ApiResponse<std::vector<std::string>>::success(state.registry->connected_ids()).into_response(200);
}

boost::asio::awaitable<Response> get_charge_point(const AppState& state, Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) co_return std::move(id.error());
    // The id is passed on without being moved, since it is needed again for the registry. An
    // unknown station ends here with the service's error, before the registry is asked.
    auto found = co_await state.stations->get(*id);
    if (!found) co_return error_response(found.error());
    const bool online = state.registry->is_connected(*id);
    co_return ApiResponse<ChargePointDto>::success(ChargePointDto::from_domain(*found, online)).into_response(200);
}

boost::asio::awaitable<Response> delete_charge_point(const AppState& state, Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) co_return std::move(id.error());
    // Whether a station may be deleted is decided by the service. Its refusal, documented as 409
    // while a transaction is in progress, arrives as an error and is only translated here.
    auto removed = co_await state.stations->remove(*id);
    if (!removed) co_return error_response(removed.error());
    co_return ApiResponse<>::success({}).into_response(200);
}

boost::asio::awaitable<Response> set_password(const AppState& state, Request& request) {
    auto id = path_text(request, "charge_point_id");
    // The path is checked before the body, so with both wrong the client hears about the id first.
    if (!id) co_return std::move(id.error());
    auto body = read_validated_json<SetPasswordRequest>(request);
    if (!body) co_return std::move(body.error());
    // The password is moved out, as the handler has no further use for it and the answer does not
    // contain it. The id is kept for the message.
    auto set = co_await state.stations->set_password(*id, std::move(body->password));
    if (!set) co_return error_response(set.error());
    co_return password_answer(
        fmt::format("Password set for charge point '{}'. Use Basic Auth for WS connections.", *id), true);
}

boost::asio::awaitable<Response> remove_password(const AppState& state, Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) co_return std::move(id.error());
    // No body is read, as the path says all that is needed. The result carries no value, so it
    // lives only inside the condition.
    if (auto removed = co_await state.stations->remove_password(*id); !removed)
        co_return error_response(removed.error());
    co_return password_answer(
        fmt::format("Password removed for charge point '{}'. Basic Auth will be rejected.", *id), false);
}

constexpr std::string_view kTag = "Charge Points";

// Gives the documented parameter for the four routes whose path holds the placeholder; its name
// must match both the placeholder and the key that the handlers pass to path_text.
openapi::Parameter charge_point_id() { return openapi::path_param("charge_point_id", "Charge point ID"); }

}  // namespace

// Binds the handlers to their paths, scopes and documentation. GET routes ask for the read scope,
// and those that change something ask for the write scope; a new route has to follow this split,
// or a read-only caller could change stations. No route sets .access, so the default of the route
// type applies.
std::span<const RouteDecl<AppState>> charge_point_routes() {
    using namespace openapi;
    // Static, because the returned span only points at these entries and must stay valid after the
    // call. The paths ending in "stats" and "online" also fit the pattern with the placeholder, so
    // those two words can be mistaken for station ids if the matching of routes is changed.
    static const std::vector<RouteDecl<AppState>> routes = {
        {.method = "GET", .path = "/api/v1/charge-points", .scope = scope::charge_points_read,
         .handler = &list_charge_points,
         .doc = {.tag = kTag, .operation_id = "list_charge_points", .query = {&OptionalPage::parameters},
                 .responses = {{"200", "List of charge points", envelope_of_list("ChargePointDto")}}}},
        {.method = "POST", .path = "/api/v1/charge-points", .scope = scope::charge_points_write,
         .handler = &create_charge_point,
         .doc = {.tag = kTag, .operation_id = "create_charge_point", .request = "CreateChargePointRequest",
                 .responses = {{"201", "Charge point created", envelope("ChargePointDto")},
                               {"409", "Already exists", {}},
                               {"422", "Validation error", {}}}}},
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}", .scope = scope::charge_points_read,
         .handler = &get_charge_point,
         .doc = {.tag = kTag, .operation_id = "get_charge_point", .path_params = {charge_point_id()},
                 .responses = {{"200", "Charge point details", envelope("ChargePointDto")},
                               {"404", "Not found", {}}}}},
        {.method = "DELETE", .path = "/api/v1/charge-points/{charge_point_id}", .scope = scope::charge_points_write,
         .handler = &delete_charge_point,
         .doc = {.tag = kTag, .operation_id = "delete_charge_point", .path_params = {charge_point_id()},
                 .responses = {{"200", "Deleted", {}},
                               {"404", "Not found", {}},
                               {"409", "Transaction in progress", {}}}}},
        {.method = "GET", .path = "/api/v1/charge-points/stats", .scope = scope::charge_points_read,
         .handler = &get_charge_point_stats,
         .doc = {.tag = kTag, .operation_id = "get_charge_point_stats",
                 .responses = {{"200", "Stats", envelope("ChargePointStats")}}}},
        {.method = "GET", .path = "/api/v1/charge-points/online", .scope = scope::charge_points_read,
         .handler = &get_online_charge_points,
         .doc = {.tag = kTag, .operation_id = "get_online_charge_points",
                 .responses = {{"200", "Online IDs", envelope_of_list("String")}}}},
        {.method = "PUT", .path = "/api/v1/charge-points/{charge_point_id}/password",
         .scope = scope::charge_points_write, .handler = &set_password,
         .doc = {.tag = kTag, .operation_id = "set_password", .path_params = {charge_point_id()},
                 .request = "SetPasswordRequest",
                 .responses = {{"200", "Password set successfully", envelope("SetPasswordResponse")},
                               {"404", "Charge point not found", {}},
                               {"422", "Validation error", {}}}}},
        {.method = "DELETE", .path = "/api/v1/charge-points/{charge_point_id}/password",
         .scope = scope::charge_points_write, .handler = &remove_password,
         .doc = {.tag = kTag, .operation_id = "remove_password", .path_params = {charge_point_id()},
                 .responses = {{"200", "Password removed", envelope("SetPasswordResponse")},
                               {"404", "Charge point not found", {}}}}},
    };
    return routes;
}

}  // namespace velkora::http::charge_points
