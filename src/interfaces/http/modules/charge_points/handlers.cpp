#include "interfaces/http/modules/charge_points/handlers.hpp"

#include "application/charging/session/registry.hpp"
#include "domain/repositories/repository_provider.hpp"
#include "infrastructure/crypto/password.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "shared/async/runtime.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velkora::http::charge_points {

using shared::DomainError;

namespace {

Response station_not_found(std::string_view id) {
    return error_response(404, fmt::format("Charge point '{}' not found", id));
}

// A station missing on a read is told in this module's words; every other failure by its kind.
Response failure(const DomainError& error) {
    if (error.is(DomainError::Kind::NotFound) && error.entity() == "ChargePoint") return station_not_found(error.value());
    return error_response(error);
}

// The stored station, or NotFound ChargePoint/id.
boost::asio::awaitable<shared::Result<domain::ChargePoint>> load_station(const AppState& state, const std::string& id) {
    auto found = co_await state.repositories->charge_points().find_by_id(id);
    if (!found) co_return shared::fail(std::move(found.error()));
    if (!*found) co_return shared::fail(DomainError::not_found("ChargePoint", "id", id));
    co_return std::move(**found);
}

bool has_charging_connector(const domain::ChargePoint& cp) {
    return std::ranges::any_of(cp.connectors,
                               [](const auto& c) { return c.status == domain::ConnectorStatus::Charging; });
}

std::uint32_t count32(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); }

Response password_answer(std::string message, bool has_password) {
    return ApiResponse<SetPasswordResponse>::success({std::move(message), has_password}).into_response(200);
}

}  // namespace

boost::asio::awaitable<Response> list_charge_points(AppStateRef state, Request&) {
    auto all = co_await state->repositories->charge_points().find_all();
    if (!all) co_return failure(all.error());
    std::vector<ChargePointDto> list;
    list.reserve(all->size());
    for (const auto& cp : *all) list.push_back(ChargePointDto::from_domain(cp, state->registry->is_connected(cp.id)));
    co_return ApiResponse<std::vector<ChargePointDto>>::success(std::move(list)).into_response(200);
}

boost::asio::awaitable<Response> create_charge_point(AppStateRef state, Request& request) {
    auto body = read_validated_json<CreateChargePointRequest>(request);
    if (!body) co_return std::move(body.error());
    auto& repository = state->repositories->charge_points();

    auto existing = co_await repository.find_by_id(body->id);
    if (!existing) co_return failure(existing.error());
    if (*existing) co_return error_response(409, fmt::format("Charge point '{}' already exists", body->id));

    auto cp = domain::ChargePoint::create(body->id);
    cp.vendor = std::move(body->vendor);
    cp.model = std::move(body->model);
    cp.serial_number = std::move(body->serial_number);
    for (std::uint32_t n = 1; n <= body->num_connectors; ++n) cp.add_connector(static_cast<std::int32_t>(n));

    // A create that raced this one past the check is refused by the store.
    if (auto saved = co_await repository.save(cp); !saved) co_return failure(saved.error());
    // The record as built: the store writes a missing vendor or model as an empty text.
    const bool online = state->registry->is_connected(cp.id);
    co_return ApiResponse<ChargePointDto>::success(ChargePointDto::from_domain(cp, online)).into_response(201);
}

boost::asio::awaitable<Response> get_charge_point_stats(AppStateRef state, Request&) {
    auto all = co_await state->repositories->charge_points().find_all();
    if (!all) co_return failure(all.error());
    ChargePointStats stats;
    stats.total = count32(all->size());
    for (const auto& cp : *all) {
        if (!state->registry->is_connected(cp.id)) continue;
        ++stats.online;
        if (has_charging_connector(cp)) ++stats.charging;
    }
    stats.offline = stats.total - stats.online;
    co_return ApiResponse<ChargePointStats>::success(stats).into_response(200);
}

boost::asio::awaitable<Response> get_online_charge_points(AppStateRef state, Request&) {
    co_return ApiResponse<std::vector<std::string>>::success(state->registry->connected_ids()).into_response(200);
}

boost::asio::awaitable<Response> get_charge_point(AppStateRef state, Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) co_return std::move(id.error());
    auto found = co_await load_station(*state, *id);
    if (!found) co_return failure(found.error());
    const bool online = state->registry->is_connected(*id);
    co_return ApiResponse<ChargePointDto>::success(ChargePointDto::from_domain(*found, online)).into_response(200);
}

boost::asio::awaitable<Response> delete_charge_point(AppStateRef state, Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) co_return std::move(id.error());
    auto removed = co_await state->repositories->charge_points().remove(*id);
    if (!removed) co_return error_response(removed.error());
    co_return ApiResponse<>::success({}).into_response(200);
}

boost::asio::awaitable<Response> set_password(AppStateRef state, Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) co_return std::move(id.error());
    auto body = read_validated_json<SetPasswordRequest>(request);
    if (!body) co_return std::move(body.error());
    auto& repository = state->repositories->charge_points();

    if (auto found = co_await load_station(*state, *id); !found) co_return failure(found.error());

    // bcrypt at cost 12 takes a noticeable slice of a core: never on a runtime thread.
    auto hash_job = [password = std::move(body->password)] { return infra::crypto::hash_password(password); };
    auto hashed = co_await shared::run_blocking(*state->blocking, std::move(hash_job));
    if (!hashed) co_return error_response(500, fmt::format("Failed to hash password: {}", hashed.error()));

    if (auto stored = co_await repository.set_password_hash(*id, std::move(*hashed)); !stored)
        co_return failure(stored.error());
    co_return password_answer(
        fmt::format("Password set for charge point '{}'. Use Basic Auth for WS connections.", *id), true);
}

boost::asio::awaitable<Response> remove_password(AppStateRef state, Request& request) {
    auto id = path_text(request, "charge_point_id");
    if (!id) co_return std::move(id.error());
    auto& repository = state->repositories->charge_points();

    if (auto found = co_await load_station(*state, *id); !found) co_return failure(found.error());

    if (auto stored = co_await repository.set_password_hash(*id, std::nullopt); !stored)
        co_return failure(stored.error());
    co_return password_answer(
        fmt::format("Password removed for charge point '{}'. Basic Auth will be rejected.", *id), false);
}

Router charge_point_routes(AppStateRef state, AuthState auth) {
    Router routes;
    auto bind = [&state](auto handler) {
        return [state, handler](Request& r) { return handler(state, r); };
    };
    routes.get("/", scope::charge_points_read, bind(list_charge_points));
    routes.post("/", scope::charge_points_write, bind(create_charge_point));
    routes.get("/stats", scope::charge_points_read, bind(get_charge_point_stats));
    routes.get("/online", scope::charge_points_read, bind(get_online_charge_points));
    routes.get("/{charge_point_id}", scope::charge_points_read, bind(get_charge_point));
    routes.del("/{charge_point_id}", scope::charge_points_write, bind(delete_charge_point));
    routes.put("/{charge_point_id}/password", scope::charge_points_write, bind(set_password));
    routes.del("/{charge_point_id}/password", scope::charge_points_write, bind(remove_password));
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::charge_points
