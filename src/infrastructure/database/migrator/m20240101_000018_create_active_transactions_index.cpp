#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000018 {

using namespace schema;

// The Active sessions of a station's connectors, apart from the station's history: a start's
// repeat check and a connector's lookups read only these rows. Not unique: a file written by an
// earlier version may hold two Active sessions on one connector, and the upgrade must not fail.
DbResult<void> up(SchemaManager& m) {
    return m.execute(CreateIndex("idx_transactions_active")
                         .on("transactions", {"charge_point_id", "connector_id"})
                         .where_equals("status", "Active"));
}

DbResult<void> down(SchemaManager& m) { return m.execute(DropIndex("idx_transactions_active")); }

}  // namespace step_000018

Migration m20240101_000018_create_active_transactions_index() {
    return {"m20240101_000018_create_active_transactions_index", step_000018::up, step_000018::down};
}

}  // namespace velkora::infra::db::migrations
