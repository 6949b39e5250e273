#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000021 {

using namespace schema;

// Indexes every new session paid for and no read uses. No read looks sessions up by billing
// status. The station-id index only serves lookups by an id the station gave, so it keeps only
// the sessions that have one: a station without ids of its own (OCPP 1.6) adds no entry per start.
DbResult<void> up(SchemaManager& m) {
    return m.execute({
        DropIndex("idx_transactions_billing_status"),
        DropIndex("idx_transactions_station_tx"),
        CreateIndex("idx_transactions_station_tx")
            .on("transactions", {"charge_point_id", "station_transaction_id"})
            .where_not_null("station_transaction_id"),
    });
}

DbResult<void> down(SchemaManager& m) {
    return m.execute({
        DropIndex("idx_transactions_station_tx"),
        CreateIndex("idx_transactions_station_tx").on("transactions", {"charge_point_id", "station_transaction_id"}),
        CreateIndex("idx_transactions_billing_status").on("transactions", {"billing_status"}),
    });
}

}  // namespace step_000021

Migration m20240101_000021_trim_session_indexes() {
    return {"m20240101_000021_trim_session_indexes", step_000021::up, step_000021::down};
}

}  // namespace velkora::infra::db::migrations
