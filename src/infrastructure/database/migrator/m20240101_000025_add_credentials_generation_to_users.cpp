#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000025 {

using namespace schema;

// Counts the account's password changes and disablings; a token carries the count it was issued
// under, so one issued before a change is refused whatever the second. Rows stored before start at 0.
DbResult<void> up(SchemaManager& m) {
    return m.execute(
        AlterTable::add_column("users", Column::big_integer("credentials_generation").not_null().default_int(0)));
}

DbResult<void> down(SchemaManager& m) { return m.execute(AlterTable::drop_column("users", "credentials_generation")); }

}  // namespace step_000025

Migration m20240101_000025_add_credentials_generation_to_users() {
    return {"m20240101_000025_add_credentials_generation_to_users", step_000025::up, step_000025::down};
}

}  // namespace velkora::infra::db::migrations
