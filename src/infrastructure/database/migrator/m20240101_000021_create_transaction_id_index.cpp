#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000021 {

using namespace schema;

// The ids alone, in their order: far fewer pages than the rows, so the whole list's count reads
// it (SQLite counts over the smallest index) and a deep page's first id, once sessions were
// deleted, is found by walking it. New ids only ever go at its end.
DbResult<void> up(SchemaManager& m) {
    return m.execute(CreateIndex("idx_transactions_id").on("transactions", {"id"}));
}

DbResult<void> down(SchemaManager& m) { return m.execute(DropIndex("idx_transactions_id")); }

}  // namespace step_000021

Migration m20240101_000021_create_transaction_id_index() {
    return {"m20240101_000021_create_transaction_id_index", step_000021::up, step_000021::down};
}

}  // namespace velkora::infra::db::migrations
