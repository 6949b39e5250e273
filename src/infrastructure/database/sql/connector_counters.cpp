/*
 * Books energy, money and session counts on a connector's stored row, and creates that row when it
 * is absent. Both counter functions append their own WHERE to one shared SET text, so lifetime and
 * shift columns move together whichever way the row is found. Neither adds a row, so a caller that
 * may meet an unknown connector runs the insert first.
 */
#include "infrastructure/database/sql/connector_counters.hpp"

#include "infrastructure/database/statement.hpp"
#include "shared/logging/log.hpp"

namespace velkora::infra::db {

namespace {
constexpr log::Logger kConnectorCountersLog("db");
}  // namespace

namespace {

// ?1 energy, ?2 amount, ?3 sessions, ?4 the time; the row's terms follow.
constexpr std::string_view kAddToCounters =
    "UPDATE connectors SET total_energy_wh = total_energy_wh + ?1, total_amount = total_amount + ?2, "
    "total_transaction_count = total_transaction_count + ?3, "
    "shift_energy_wh = shift_energy_wh + ?1, shift_amount = shift_amount + ?2, "
    "shift_transaction_count = shift_transaction_count + ?3, updated_at = ?4 ";

int counters_changed(int changed, const domain::ConnectorCharge& charge) {
    // With no row matched nothing is logged, and the 0 passed on is the caller's sign of it.
    if (changed > 0)
        kConnectorCountersLog.debug("Connector {}:{} totalizers updated: +{} Wh, +{} amount", charge.charge_point_id,
                                    charge.connector_id, charge.energy_wh, charge.amount);
    return changed;
}

}  // namespace

int add_to_connector_counters(SQLite::Database& db, const domain::ConnectorCharge& charge, int sessions) {
    static const std::string sql = std::string(kAddToCounters) + "WHERE charge_point_id = ?5 AND connector_id = ?6";
    auto st = prepare(db, sql);
    // Values go by number: ?1 stands in the text twice, so 500 Wh bound once raises both
    // total_energy_wh and shift_energy_wh by 500.
    st.bind_all(charge.energy_wh, charge.amount, sessions, shared::utc_now(), charge.charge_point_id,
                charge.connector_id);
    return counters_changed(st.exec(), charge);
}

int add_to_connector_counters_of_row(SQLite::Database& db, std::int64_t row_id, const domain::ConnectorCharge& charge,
                                     int sessions) {
    static const std::string sql = std::string(kAddToCounters) + "WHERE id = ?5";
    auto st = prepare(db, sql);
    // Only row_id picks the row; the station and connector in `charge` just feed the log line.
    st.bind_all(charge.energy_wh, charge.amount, sessions, shared::utc_now(), row_id);
    return counters_changed(st.exec(), charge);
}

void add_connector_if_missing(SQLite::Database& db, const std::string& charge_point_id, std::int32_t connector_id) {
    // An unknown station makes the SELECT give no row, so nothing is inserted and no error is
    // raised.
    auto st = prepare(db,
                      "INSERT OR IGNORE INTO connectors (charge_point_id, connector_id, status, updated_at) "
                      "SELECT ?1, ?2, 'Available', ?3 WHERE EXISTS (SELECT 1 FROM charge_points WHERE id = ?1)");
    st.bind_all(charge_point_id, connector_id, shared::utc_now());
    st.exec();
}

}  // namespace velkora::infra::db
