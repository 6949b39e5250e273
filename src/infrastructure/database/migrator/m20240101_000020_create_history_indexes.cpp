#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000020 {

using namespace schema;

// Reads that cost their page. A station's history in id order with the columns its filters,
// counts and totals read, so a page, a filtered count or the station's totals never open the
// rows they skip; it also serves every lookup by station, so the plain station index goes.
// The Completed sessions by stop time with what the summary and the daily feeds add up. The
// status index goes: SQLite preferred it to the partial index of Active sessions even for a
// connector's lookup, walking every Active session of every station, and to a scan for the
// Completed ones, with a row lookup per entry; every status read has a better index now.
DbResult<void> up(SchemaManager& m) {
    return m.execute({
        CreateIndex("idx_transactions_station_history")
            .on("transactions", {"charge_point_id", "id", "status", "started_at", "meter_start", "meter_stop",
                                 "energy_consumed"}),
        DropIndex("idx_transactions_charge_point"),
        DropIndex("idx_transactions_status"),
        CreateIndex("idx_transactions_completed")
            .on("transactions", {"stopped_at", "total_cost", "energy_consumed", "currency"})
            .where_equals("status", "Completed"),
    });
}

DbResult<void> down(SchemaManager& m) {
    return m.execute({
        DropIndex("idx_transactions_completed"),
        CreateIndex("idx_transactions_status").on("transactions", {"status"}),
        CreateIndex("idx_transactions_charge_point").on("transactions", {"charge_point_id"}),
        DropIndex("idx_transactions_station_history"),
    });
}

}  // namespace step_000020

Migration m20240101_000020_create_history_indexes() {
    return {"m20240101_000020_create_history_indexes", step_000020::up, step_000020::down};
}

}  // namespace velkora::infra::db::migrations
