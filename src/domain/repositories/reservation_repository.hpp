#pragma once
// Connector reservations. "Active" means status Accepted.
#include "domain/repositories/async_result.hpp"
#include "domain/reservation/reservation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

class ReservationRepository {
public:
    virtual ~ReservationRepository() = default;

    // Stores a new reservation under its own id; a taken id is a database failure.
    virtual AsyncResult<void> save(Reservation reservation) = 0;
    virtual AsyncResult<std::optional<Reservation>> find_by_id(std::int32_t id) = 0;
    // NotFound Reservation/id for an unknown id.
    virtual AsyncResult<void> update(Reservation reservation) = 0;
    // Newest (highest id) first.
    virtual AsyncResult<std::vector<Reservation>> find_active_for_charge_point(std::string charge_point_id) = 0;
    virtual AsyncResult<std::optional<Reservation>> find_active_for_connector(std::string charge_point_id,
                                                                              std::int32_t connector_id) = 0;
    // Highest id first.
    virtual AsyncResult<std::vector<Reservation>> find_all() = 0;
    // Accepted reservations whose expiry is before now.
    virtual AsyncResult<std::vector<Reservation>> find_expired() = 0;
    // Sets the status to Cancelled, whatever it was. NotFound Reservation/id for an unknown id.
    virtual AsyncResult<void> cancel(std::int32_t id) = 0;
    // Allocates the id of a reservation about to be requested from a station: above every
    // stored id and every id handed out before by this repository, so concurrent creations
    // never share one (an id whose reservation is never saved is simply skipped).
    virtual AsyncResult<std::int32_t> next_id() = 0;
};

}  // namespace velkora::domain
