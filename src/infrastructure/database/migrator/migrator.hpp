#pragma once
// Brings a database file to the current schema. Each pending migration runs in one transaction
// together with its bookkeeping row, so a failed or interrupted run never leaves a migration half
// applied: the next start runs it again from the beginning.
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db {

// The bookkeeping table: one row (version, applied_at) per applied migration.
inline constexpr std::string_view kMigrationTable = "schema_migrations";

class Migrator {
public:
    // Every migration in order (a new list on every call).
    static MigrationList migrations();

    // Applies every pending migration of `list` (default: migrations()) in list order. A recorded
    // version missing from the list fails the run before anything is applied.
    static shared::asio::awaitable<DbResult<void>> up(DbConnection db);
    static shared::asio::awaitable<DbResult<void>> up(DbConnection db, MigrationList list);
    static DbResult<void> up_sync(const DbConnection& db);
    static DbResult<void> up_sync(const DbConnection& db, const MigrationList& list);

    // After `up`: every table and column that the migrations of `list` make exists in the file
    // (what the server reads). The error names each one missing.
    static shared::asio::awaitable<DbResult<void>> check_schema(DbConnection db);
    static DbResult<void> check_schema_sync(const DbConnection& db, const MigrationList& list);
};

}  // namespace velkora::infra::db
