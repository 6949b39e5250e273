#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000019 {

using namespace schema;

// Set once the station's own final reading of a session that the server closed early has been
// taken: a later stop of that session is a repeat and changes nothing. Rows stored before keep
// FALSE.
DbResult<void> up(SchemaManager& m) {
    return m.execute(
        AlterTable::add_column("transactions", Column::boolean("final_reading_taken").not_null().default_bool(false)));
}

DbResult<void> down(SchemaManager& m) { return m.execute(AlterTable::drop_column("transactions", "final_reading_taken")); }

}  // namespace step_000019

Migration m20240101_000019_add_final_reading_taken_to_transactions() {
    return {"m20240101_000019_add_final_reading_taken_to_transactions", step_000019::up, step_000019::down};
}

}  // namespace velkora::infra::db::migrations
