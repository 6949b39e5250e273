#pragma once
// Reservations: made on a connected station with ReserveNow and stored once it accepts; listed,
// read, and cancelled with CancelReservation (at once, without a command, for an offline
// station). The station's answer is awaited inside the request.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>

namespace velkora::app {
class ReservationAdminService;
}  // namespace velkora::app

namespace velkora::http::reservations {

struct ReservationAppState {
    std::shared_ptr<app::ReservationAdminService> reservations;
};

using StateRef = std::shared_ptr<const ReservationAppState>;

boost::asio::awaitable<Response> list_reservations(StateRef state, Request& request);
boost::asio::awaitable<Response> get_reservation(StateRef state, Request& request);
boost::asio::awaitable<Response> create_reservation(StateRef state, Request& request);
boost::asio::awaitable<Response> cancel_reservation(StateRef state, Request& request);

// GET/POST "/", GET/DELETE "/{reservation_id}"; nested under "/api/v1/reservations".
Router reservation_routes(ReservationAppState state, AuthState auth);

}  // namespace velkora::http::reservations
