#pragma once
// The one way services reach stored data: each accessor returns the repository that the
// provider owns, valid as long as the provider lives.
#include "domain/billing/repository.hpp"
#include "domain/charge_point/repository.hpp"
#include "domain/charging_profile/repository.hpp"
#include "domain/id_tag/repository.hpp"
#include "domain/reservation/repository.hpp"
#include "domain/transaction/repository.hpp"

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
