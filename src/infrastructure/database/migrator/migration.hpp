#pragma once
// One schema migration: a fixed name (its identity in the bookkeeping table and its file name), an
// up step that applies it and a down step that reverses it. The server only ever runs up steps.
#include "infrastructure/database/migrator/migration_list.hpp"
#include "infrastructure/database/migrator/schema.hpp"

#include <string_view>
#include <vector>

namespace velkora::infra::db {

using MigrationStep = DbResult<void> (*)(schema::SchemaManager&);

struct Migration {
    std::string_view name;
    MigrationStep up;
    MigrationStep down;
};

using MigrationList = std::vector<Migration>;

namespace migrations {
#define VELKORA_DECLARE_MIGRATION(name) Migration name();
VELKORA_MIGRATIONS(VELKORA_DECLARE_MIGRATION)
#undef VELKORA_DECLARE_MIGRATION
}  // namespace migrations

}  // namespace velkora::infra::db
