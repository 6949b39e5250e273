/*
 * Adds a nullable external_order_id to the transactions table, and drops it on the way down.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000014 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // There is no unique rule, so several transactions may carry the same order id, and older ones
    // read null.
    return m.execute(AlterTable::add_column("transactions", Column::string("external_order_id", 100).null()));
}

DbResult<void> down(SchemaManager& m) {
    return m.execute(AlterTable::drop_column("transactions", "external_order_id"));
}

}  // namespace step_000014

Migration m20240101_000014_add_external_order_id_to_transactions() { return {"m20240101_000014_add_external_order_id_to_transactions", step_000014::up, step_000014::down}; }

}  // namespace velkora::infra::db::migrations
