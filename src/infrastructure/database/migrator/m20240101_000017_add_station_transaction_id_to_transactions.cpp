#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000017 {

using namespace schema;

// The id an OCPP 2.0.1 station gives its transaction (transactionInfo.transactionId, at most 36
// characters), so a repeated Started finds its row and a remote stop can name it after a restart.
DbResult<void> up(SchemaManager& m) {
    return m.execute({
        AlterTable::add_column("transactions", Column::string("station_transaction_id", 36).null()),
        CreateIndex("idx_transactions_station_tx").on("transactions", {"charge_point_id", "station_transaction_id"}),
    });
}

DbResult<void> down(SchemaManager& m) {
    return m.execute({
        DropIndex("idx_transactions_station_tx"),
        AlterTable::drop_column("transactions", "station_transaction_id"),
    });
}

}  // namespace step_000017

Migration m20240101_000017_add_station_transaction_id_to_transactions() {
    return {"m20240101_000017_add_station_transaction_id_to_transactions", step_000017::up, step_000017::down};
}

}  // namespace velkora::infra::db::migrations
