#pragma once
// Reservations: made on a connected station with ReserveNow and stored once it accepts; listed,
// read, and cancelled with CancelReservation (at once, without a command, for an offline
// station). The station's answer is awaited inside the request.
#include "interfaces/http/router/route_decl.hpp"

#include <memory>
#include <span>

namespace velkora::app {
class ReservationAdminService;
}  // namespace velkora::app
namespace velkora::domain::storage {
class Store;
}  // namespace velkora::domain::storage

namespace velkora::http::reservations {

struct ReservationAppState {
    std::shared_ptr<app::ReservationAdminService> reservations;
    std::shared_ptr<const domain::storage::Store> storage;  // lists and reads
};

// "/api/v1/reservations…".
std::span<const RouteDecl<ReservationAppState>> reservation_routes();

}  // namespace velkora::http::reservations
