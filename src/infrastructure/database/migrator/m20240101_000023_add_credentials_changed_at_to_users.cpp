#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000023 {

using namespace schema;

// When the account's password last changed or the account was disabled: a token issued before it
// is refused. Rows stored before keep NULL (no token of theirs is refused for it).
DbResult<void> up(SchemaManager& m) {
    return m.execute(AlterTable::add_column("users", Column::timestamp_tz("credentials_changed_at").null()));
}

DbResult<void> down(SchemaManager& m) { return m.execute(AlterTable::drop_column("users", "credentials_changed_at")); }

}  // namespace step_000023

Migration m20240101_000023_add_credentials_changed_at_to_users() {
    return {"m20240101_000023_add_credentials_changed_at_to_users", step_000023::up, step_000023::down};
}

}  // namespace velkora::infra::db::migrations
