#pragma once
// The stored reservations as the REST side reads and changes them; the station's ReserveNow and
// CancelReservation stay with the caller, which stores only what the station accepted.
#include "domain/repositories/async_result.hpp"
#include "domain/reservation/reservation.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velkora::domain {
class RepositoryProvider;
}

namespace velkora::app {

class ReservationAdminService {
public:
    explicit ReservationAdminService(std::shared_ptr<domain::RepositoryProvider> repositories)
        : repositories_(std::move(repositories)) {}

    domain::AsyncResult<std::vector<domain::Reservation>> list();
    domain::AsyncResult<std::optional<domain::Reservation>> get(std::int32_t reservation_id);
    // Allocated atomically: two creations in flight never send a station the same id.
    domain::AsyncResult<std::int32_t> next_id();
    domain::AsyncResult<void> save(domain::Reservation reservation);
    domain::AsyncResult<void> cancel(std::int32_t reservation_id);

private:
    std::shared_ptr<domain::RepositoryProvider> repositories_;
};

}  // namespace velkora::app
