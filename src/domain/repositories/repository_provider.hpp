#pragma once
// The one way services reach stored data: each accessor returns the repository that the
// provider owns, valid as long as the provider lives.
#include "domain/repositories/billing_repository.hpp"
#include "domain/repositories/charge_point_repository.hpp"
#include "domain/repositories/charging_profile_repository.hpp"
#include "domain/repositories/id_tag_repository.hpp"
#include "domain/repositories/reservation_repository.hpp"
#include "domain/repositories/transaction_repository.hpp"

namespace velkora::domain {

class RepositoryProvider {
public:
    virtual ~RepositoryProvider() = default;

    virtual ChargePointRepository& charge_points() = 0;
    virtual TransactionRepository& transactions() = 0;
    virtual BillingRepository& billing() = 0;
    virtual IdTagRepository& id_tags() = 0;
    virtual ReservationRepository& reservations() = 0;
    virtual ChargingProfileRepository& charging_profiles() = 0;
};

}  // namespace velkora::domain
