#pragma once
// Connector reservations. "Active" means status Accepted.
#include "domain/reservation/reservation.hpp"
#include "domain/storage/store.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace velkora::domain::storage::reservations {

// Stores a new reservation under its own id; a taken id is a database failure.
struct Save {
    using Result = void;
    static constexpr Access access = Access::write;
    Reservation reservation;
};

struct FindById {
    using Result = std::optional<Reservation>;
    static constexpr Access access = Access::read;
    std::int32_t id = 0;
};

// Highest id first.
struct FindAll {
    using Result = std::vector<Reservation>;
    static constexpr Access access = Access::read;
};

// Accepted reservations whose expiry is before now.
struct FindExpired {
    using Result = std::vector<Reservation>;
    static constexpr Access access = Access::read;
};

// Sets the status to Cancelled, whatever it was. NotFound Reservation/id for an unknown id.
struct Cancel {
    using Result = void;
    static constexpr Access access = Access::write;
    std::int32_t id = 0;
};

// Sets the status to Expired; only the status is written. NotFound Reservation/id for an
// unknown id.
struct Expire {
    using Result = void;
    static constexpr Access access = Access::write;
    std::int32_t id = 0;
};

// Allocates the id of a reservation about to be requested from a station: above every stored id
// and every id handed out before by this store, so concurrent creations never share one (an id
// whose reservation is never saved is simply skipped).
struct NextId {
    using Result = std::int32_t;
    static constexpr Access access = Access::write;
};

}  // namespace velkora::domain::storage::reservations
