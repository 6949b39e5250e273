#include "interfaces/http/modules/reservations/handlers.hpp"

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/services/reservation_admin.hpp"
#include "application/charging/session/registry.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_integer.hpp"
#include "interfaces/http/modules/reservations/dto.hpp"
#include "shared/logging/log.hpp"

#include <fmt/format.h>

namespace velkora::http::reservations {

using shared::DomainError;

namespace {

const log::Logger kLog("reservations");

constexpr std::string_view kAccepted = "Accepted";

Response failure(const DomainError& error) { return error_response(error); }

Response not_found(std::int32_t id) { return error_response(404, fmt::format("Reservation {} not found", id)); }

bool accepted(std::string_view status) { return status.find(kAccepted) != std::string_view::npos; }

std::string responded(std::string_view status) { return fmt::format("Charge point responded: {}", status); }

}  // namespace

boost::asio::awaitable<Response> list_reservations(StateRef state, Request&) {
    auto rows = co_await state->reservations->list();
    if (!rows) co_return failure(rows.error());
    std::vector<ReservationDto> items;
    items.reserve(rows->size());
    for (const auto& row : *rows) items.push_back(ReservationDto::of(row));
    co_return ApiResponse<std::vector<ReservationDto>>::success(std::move(items)).into_response(200);
}

boost::asio::awaitable<Response> get_reservation(StateRef state, Request& request) {
    auto id = path_i32(request, "reservation_id");
    if (!id) co_return std::move(id.error());
    auto found = co_await state->reservations->get(*id);
    if (!found) co_return failure(found.error());
    if (!*found) co_return not_found(*id);
    co_return ApiResponse<ReservationDto>::success(ReservationDto::of(**found)).into_response(200);
}

boost::asio::awaitable<Response> create_reservation(StateRef state, Request& request) {
    auto body = read_json<CreateReservationRequest>(request);
    if (!body) co_return std::move(body.error());

    if (!state->registry->is_connected(body->charge_point_id))
        co_return error_response(404, fmt::format("Charge point '{}' is not connected", body->charge_point_id));
    auto expiry = shared::parse_rfc3339(body->expiry_date);
    if (!expiry) co_return error_response(400, fmt::format("Invalid expiry_date: {}", expiry.error()));
    if (*expiry <= shared::utc_now()) co_return error_response(400, "expiry_date must be in the future");
    // 1.6 has no negative connector, and 2.0.1 would silently take it as "any EVSE".
    if (body->connector_id < 0) co_return error_response(400, "connector_id must not be negative");

    auto& reservations = *state->reservations;
    auto id = co_await reservations.next_id();
    if (!id) co_return failure(id.error());

    // Named, not a temporary in the co_await: g++ 12 destroys such temporaries twice.
    app::ReserveNowArgs args{.reservation_id = *id,
                             .connector_id = body->connector_id,
                             .id_tag = body->id_tag,
                             .parent_id_tag = body->parent_id_tag,
                             .expiry_date = *expiry};
    auto status = co_await state->dispatcher->reserve_now(body->charge_point_id, std::move(args));
    if (!status) co_return error_response(500, status.error().message());

    if (!accepted(*status))
        co_return ApiResponse<CreateReservationResponse>::success({*id, *status, responded(*status)}).into_response(200);

    auto reservation = domain::Reservation::create(*id, std::move(body->charge_point_id), body->connector_id,
                                                   std::move(body->id_tag), std::move(body->parent_id_tag), *expiry);
    if (auto saved = co_await reservations.save(std::move(reservation)); !saved) {
        // The station holds it, but without the row nothing here knows of it: not a success.
        kLog.error("Failed to save reservation: {}", saved.error().display());
        co_return failure(saved.error());
    }
    co_return ApiResponse<CreateReservationResponse>::success({*id, *status, "Reservation created successfully"})
        .into_response(200);
}

boost::asio::awaitable<Response> cancel_reservation(StateRef state, Request& request) {
    auto id = path_i32(request, "reservation_id");
    if (!id) co_return std::move(id.error());
    auto& reservations = *state->reservations;
    auto found = co_await reservations.get(*id);
    if (!found) co_return failure(found.error());
    if (!*found) co_return not_found(*id);
    const auto& reservation = **found;
    if (reservation.status != domain::ReservationStatus::Accepted)
        co_return error_response(
            400, fmt::format("Reservation {} is not active (status: {})", *id, domain::to_string(reservation.status)));

    // An offline station has nothing to cancel: only the stored row changes.
    std::string status(kAccepted);
    if (state->registry->is_connected(reservation.charge_point_id)) {
        auto answer = co_await state->dispatcher->cancel_reservation(reservation.charge_point_id, *id);
        if (!answer) co_return error_response(500, answer.error().message());
        status = std::move(*answer);
    }
    if (!accepted(status))
        co_return ApiResponse<CancelReservationResponse>::success({status, responded(status)}).into_response(200);

    if (auto cancelled = co_await reservations.cancel(*id); !cancelled) {
        kLog.error("Failed to cancel reservation in DB: {}", cancelled.error().display());
        co_return failure(cancelled.error());
    }
    co_return ApiResponse<CancelReservationResponse>::success({status, "Reservation cancelled successfully"})
        .into_response(200);
}

Router reservation_routes(ReservationAppState state, AuthState auth) {
    auto shared_state = std::make_shared<const ReservationAppState>(std::move(state));
    Router routes;
    routes.get("/", scope::charge_points_read, [shared_state](Request& r) { return list_reservations(shared_state, r); });
    routes.post("/", scope::charge_points_write, [shared_state](Request& r) { return create_reservation(shared_state, r); });
    routes.get("/{reservation_id}", scope::charge_points_read, [shared_state](Request& r) { return get_reservation(shared_state, r); });
    routes.del("/{reservation_id}", scope::charge_points_write, [shared_state](Request& r) { return cancel_reservation(shared_state, r); });
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::reservations
