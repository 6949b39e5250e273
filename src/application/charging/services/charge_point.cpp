/*
 * Builds the service's parts over one shared store; the shorter constructor does so with default
 * settings.
 */
#include "application/charging/services/charge_point.hpp"

#include "domain/storage/store.hpp"

#include <utility>

namespace velkora::app {

ChargePointService::ChargePointService(std::shared_ptr<domain::storage::Store> repositories)
    : ChargePointService(std::move(repositories), Settings{}) {}

// Members are initialised in the order the class declares them. transactions_ must stay last: it
// moves repositories away and is handed limits_, which has to exist by then.
ChargePointService::ChargePointService(std::shared_ptr<domain::storage::Store> repositories, Settings settings)
    : storage_(repositories),
      limits_(settings.pending_limit_lifetime),
      stations_(repositories, settings.max_connectors_per_station, std::move(settings.connection_of)),
      tags_(repositories),
      transactions_(std::move(repositories), limits_) {}

}  // namespace velkora::app
