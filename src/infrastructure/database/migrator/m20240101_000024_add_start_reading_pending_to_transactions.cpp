#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000024 {

using namespace schema;

// Set while a 2.0.1 session that started without an energy reading waits for its first one; its
// `meter_start` holds nothing until then. Rows stored before keep FALSE: their start is known.
DbResult<void> up(SchemaManager& m) {
    return m.execute(AlterTable::add_column(
        "transactions", Column::boolean("start_reading_pending").not_null().default_bool(false)));
}

DbResult<void> down(SchemaManager& m) {
    return m.execute(AlterTable::drop_column("transactions", "start_reading_pending"));
}

}  // namespace step_000024

Migration m20240101_000024_add_start_reading_pending_to_transactions() {
    return {"m20240101_000024_add_start_reading_pending_to_transactions", step_000024::up, step_000024::down};
}

}  // namespace velkora::infra::db::migrations
