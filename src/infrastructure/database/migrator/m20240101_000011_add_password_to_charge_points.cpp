/*
 * Adds a nullable password_hash column to the charge_points table, and drops it again on the way
 * down.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000011 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // Existing charge points read null here, so readers must handle a missing hash.
    return m.execute(AlterTable::add_column("charge_points", Column::string("password_hash")));
}

DbResult<void> down(SchemaManager& m) {
    // The stored hashes are lost with the column.
    return m.execute(AlterTable::drop_column("charge_points", "password_hash"));
}

}  // namespace step_000011

Migration m20240101_000011_add_password_to_charge_points() { return {"m20240101_000011_add_password_to_charge_points", step_000011::up, step_000011::down}; }

}  // namespace velkora::infra::db::migrations
