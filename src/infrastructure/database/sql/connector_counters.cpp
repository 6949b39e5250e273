#include "infrastructure/database/sql/connector_counters.hpp"

#include "infrastructure/database/statement.hpp"
#include "shared/logging/log.hpp"

namespace velkora::infra::db {

namespace {
constexpr log::Logger kConnectorCountersLog("db");
}  // namespace

int add_to_connector_counters(SQLite::Database& db, const domain::ConnectorCharge& charge, int sessions) {
    auto st = prepare(db,
                      "UPDATE connectors SET total_energy_wh = total_energy_wh + ?1, total_amount = total_amount + ?2, "
                      "total_transaction_count = total_transaction_count + ?3, "
                      "shift_energy_wh = shift_energy_wh + ?1, shift_amount = shift_amount + ?2, "
                      "shift_transaction_count = shift_transaction_count + ?3, updated_at = ?4 "
                      "WHERE charge_point_id = ?5 AND connector_id = ?6");
    st.bind_all(charge.energy_wh, charge.amount, sessions, shared::utc_now(), charge.charge_point_id,
                charge.connector_id);
    const int changed = st.exec();
    if (changed > 0)
        kConnectorCountersLog.debug("Connector {}:{} totalizers updated: +{} Wh, +{} amount", charge.charge_point_id,
                                    charge.connector_id, charge.energy_wh, charge.amount);
    return changed;
}

void add_connector_if_missing(SQLite::Database& db, const std::string& charge_point_id, std::int32_t connector_id) {
    auto st = prepare(db,
                      "INSERT OR IGNORE INTO connectors (charge_point_id, connector_id, status, updated_at) "
                      "SELECT ?1, ?2, 'Available', ?3 WHERE EXISTS (SELECT 1 FROM charge_points WHERE id = ?1)");
    st.bind_all(charge_point_id, connector_id, shared::utc_now());
    st.exec();
}

}  // namespace velkora::infra::db
