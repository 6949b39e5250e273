#pragma once
// The one way services reach stored data: the operations declared as records
// (domain/storage/, run through the Store it is) and, until each of them is one, the repositories
// its accessors return, valid as long as the provider lives.
#include "domain/repositories/charge_point_repository.hpp"
#include "domain/repositories/id_tag_repository.hpp"
#include "domain/repositories/reservation_repository.hpp"
#include "domain/storage/store.hpp"

namespace velkora::domain {

class RepositoryProvider : public storage::Store {
public:
    using Store::Store;
    ~RepositoryProvider() override = default;

    virtual ChargePointRepository& charge_points() = 0;
    virtual IdTagRepository& id_tags() = 0;
    virtual ReservationRepository& reservations() = 0;
};

}  // namespace velkora::domain
