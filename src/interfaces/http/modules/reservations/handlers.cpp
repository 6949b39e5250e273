/*
 * Serves the reservation endpoints: list, fetch, create and cancel. The two reads query storage
 * directly, while create and cancel go through the reservations service, which reports the
 * station's answer. A station that declines is still a successful exchange with status 200; only
 * an error from storage or the service takes the failure path. The route table at the end gives
 * the reads the read scope and the two changing calls the write scope.
 */
#include "interfaces/http/modules/reservations/handlers.hpp"

#include "application/charging/services/reservation_admin.hpp"
#include "domain/storage/reservations.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_integer.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/reservations/dto.hpp"

#include <fmt/format.h>

namespace velkora::http::reservations {

using shared::DomainError;

namespace {

namespace reservation_ops = domain::storage::reservations;

Response failure(const DomainError& error) { return error_response(error); }

// Used when the lookup itself worked but found no row, as opposed to failure, which carries an
// error from below.
Response not_found(std::int32_t id) { return error_response(404, fmt::format("Reservation {} not found", id)); }

// For "Rejected" this gives "Charge point responded: Rejected".
std::string responded(std::string_view status) { return fmt::format("Charge point responded: {}", status); }

// Returns all rows without paging. An empty table gives an empty list, while a failed query gives
// an error.
boost::asio::awaitable<Response> list_reservations(const ReservationAppState& state, Request&) {
    auto rows = co_await state.storage->run<reservation_ops::FindAll>();
    if (!rows) co_return failure(rows.error());
    std::vector<ReservationDto> items;
    items.reserve(rows->size());
    for (const auto& row : *rows) items.push_back(ReservationDto::of(row));
    co_return ApiResponse<std::vector<ReservationDto>>::success(std::move(items)).into_response(200);
}

boost::asio::awaitable<Response> get_reservation(const ReservationAppState& state, Request& request) {
    // The name must match the placeholder in the route's path. A value that is no 32-bit integer
    // is answered here, before storage is asked.
    auto id = path_i32(request, "reservation_id");
    if (!id) co_return std::move(id.error());
    auto found = co_await state.storage->run<reservation_ops::FindById>(*id);
    if (!found) co_return failure(found.error());
    // Two layers are unwrapped in turn: the outer result says whether the query ran, the inner
    // optional whether the row exists. Hence the double dereference below, valid only after both
    // checks.
    if (!*found) co_return not_found(*id);
    co_return ApiResponse<ReservationDto>::success(ReservationDto::of(**found)).into_response(200);
}

boost::asio::awaitable<Response> create_reservation(const ReservationAppState& state, Request& request) {
    auto body = read_json<CreateReservationRequest>(request);
    if (!body) co_return std::move(body.error());
    // The text fields are moved out of the body, which must not be read after this point.
    app::NewReservation reservation{.charge_point_id = std::move(body->charge_point_id),
                                    .connector_id = body->connector_id,
                                    .id_tag = std::move(body->id_tag),
                                    .parent_id_tag = std::move(body->parent_id_tag),
                                    .expiry_date = std::move(body->expiry_date)};
    // An error here means the service could not complete the request. A station's refusal arrives
    // as a value with stored false and its own status.
    auto done = co_await state.reservations->create(std::move(reservation));
    if (!done) co_return failure(done.error());
    // Built before the next statement moves done->status away; in the other order the message
    // could lose the status text.
    std::string message = done->stored ? "Reservation created successfully" : responded(done->status);
    // The braces fill the response by position: id, status, message.
    co_return ApiResponse<CreateReservationResponse>::success({done->id, std::move(done->status), std::move(message)})
        .into_response(200);
}

boost::asio::awaitable<Response> cancel_reservation(const ReservationAppState& state, Request& request) {
    auto id = path_i32(request, "reservation_id");
    if (!id) co_return std::move(id.error());
    // The id goes to the service without a lookup here, so an unknown reservation is reported
    // through the service's error and not through not_found.
    auto done = co_await state.reservations->cancel(*id);
    if (!done) co_return failure(done.error());
    // As in create_reservation, the message has to be made before the status is moved.
    std::string message = done->stored ? "Reservation cancelled successfully" : responded(done->status);
    co_return ApiResponse<CancelReservationResponse>::success({std::move(done->status), std::move(message)})
        .into_response(200);
}

constexpr std::string_view kTag = "Reservations";

// Shared by the two routes with an id in their path; its int32 schema agrees with what path_i32
// accepts.
openapi::Parameter reservation_id() { return openapi::path_param("reservation_id", "Reservation ID", openapi::int32_schema()); }

}  // namespace

std::span<const RouteDecl<ReservationAppState>> reservation_routes() {
    using namespace openapi;
    // Static because the returned span only refers to the vector. The same path appears twice with
    // different methods, so each entry needs its own scope and operation id.
    static const std::vector<RouteDecl<ReservationAppState>> routes = {
        {.method = "POST", .path = "/api/v1/reservations", .scope = scope::charge_points_write,
         .handler = &create_reservation,
         .doc = {.tag = kTag, .operation_id = "create_reservation", .request = "CreateReservationRequest",
                 .responses = {{"200", "Reservation result", envelope("CreateReservationResponse")},
                               {"404", "Charge point not connected", {}},
                               {"400", "Invalid request", {}}}}},
        {.method = "DELETE", .path = "/api/v1/reservations/{reservation_id}", .scope = scope::charge_points_write,
         .handler = &cancel_reservation,
         .doc = {.tag = kTag, .operation_id = "cancel_reservation", .path_params = {reservation_id()},
                 .responses = {{"200", "Cancellation result", envelope("CancelReservationResponse")},
                               {"404", "Reservation not found", {}}}}},
        {.method = "GET", .path = "/api/v1/reservations", .scope = scope::charge_points_read,
         .handler = &list_reservations,
         .doc = {.tag = kTag, .operation_id = "list_reservations",
                 .responses = {{"200", "All reservations", envelope_of_list("ReservationDto")}}}},
        {.method = "GET", .path = "/api/v1/reservations/{reservation_id}", .scope = scope::charge_points_read,
         .handler = &get_reservation,
         .doc = {.tag = kTag, .operation_id = "get_reservation", .path_params = {reservation_id()},
                 .responses = {{"200", "Reservation details", envelope("ReservationDto")}, {"404", "Not found", {}}}}},
    };
    return routes;
}

}  // namespace velkora::http::reservations
