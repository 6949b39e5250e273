#pragma once
// One schema migration: a fixed name (its identity in the bookkeeping table and its file name), an
// up step that applies it and a down step that reverses it. The server only ever runs up steps.
// A migration is one file here, mYYYYMMDD_NNNNNN_<what>.cpp defining `Migration <that name>()`;
// the build lists the files in name order into VELKORA_MIGRATIONS (cmake/migrations.cmake), from
// which the declarations below and Migrator::migrations() are made.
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
