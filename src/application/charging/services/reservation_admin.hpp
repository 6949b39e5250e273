#pragma once
// Reservations made and cancelled by the operator (lists and reads go to the store directly): a
// reservation is sent to a connected station with ReserveNow and stored once it accepts; a
// cancellation asks the station (an offline one has nothing to cancel: only the stored row
// changes) and marks the row. Rule refusals carry their own words (DomainError::refusal); a
// failed station command is a StationCommand error with the command's wording.
#include "domain/repositories/async_result.hpp"
#include "domain/reservation/reservation.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velkora::domain::storage {
class Store;
}

namespace velkora::app {

class CommandDispatcher;
class SessionRegistry;

struct NewReservation {
    std::string charge_point_id;
    std::int32_t connector_id = 0;  // 0: the whole station (1.6) or any EVSE (2.0.1)
    std::string id_tag;
    std::optional<std::string> parent_id_tag;
    std::string expiry_date;  // RFC 3339 with an offset, as given
};

// What the station answered; `stored`: it accepted and the row is stored (or, for a
// cancellation, marked cancelled).
struct ReservationAnswer {
    std::int32_t id = 0;
    std::string status;
    bool stored = false;
};

using ReservationResult = domain::AsyncResult<ReservationAnswer>;

class ReservationAdminService {
public:
    ReservationAdminService(std::shared_ptr<domain::storage::Store> repositories,
                            std::shared_ptr<SessionRegistry> registry, std::shared_ptr<CommandDispatcher> dispatcher);

    // Refusals: NotFound "Charge point '{id}' is not connected"; Validation "Invalid expiry_date:
    // {why}", "expiry_date must be in the future", "connector_id must not be negative".
    ReservationResult create(NewReservation reservation);
    // Refusals: NotFound "Reservation {id} not found"; Validation "Reservation {id} is not active
    // (status: {status})".
    ReservationResult cancel(std::int32_t reservation_id);

private:
    std::shared_ptr<domain::storage::Store> repositories_;
    std::shared_ptr<SessionRegistry> registry_;
    std::shared_ptr<CommandDispatcher> dispatcher_;
};

}  // namespace velkora::app
