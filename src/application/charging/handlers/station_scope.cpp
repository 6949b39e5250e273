/*
 * Decides whether a transaction belongs to the asking station by comparing the two station ids,
 * and logs a warning only when they differ.
 */
#include "application/charging/handlers/station_scope.hpp"

#include "shared/logging/log.hpp"

namespace velkora::app {

namespace {
const log::Logger kStationScopeLog("ocpp");
}  // namespace

bool foreign_transaction(std::string_view charge_point_id, const domain::Transaction& transaction) {
    // The comparison is exact, so CP1 and cp1 count as different stations.
    if (transaction.charge_point_id == charge_point_id) return false;
    kStationScopeLog.with(log::Level::warn, "Transaction belongs to another charge point",
                          {{"charge_point_id", charge_point_id},
                           {"transaction_id", transaction.id},
                           {"owner_charge_point_id", transaction.charge_point_id}});
    return true;
}

}  // namespace velkora::app
