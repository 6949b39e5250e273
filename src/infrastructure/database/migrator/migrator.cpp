/*
 * Brings a database up to a list of migrations, and checks that a database has the tables and
 * columns such a list builds. `run` creates the bookkeeping table, refuses a database that records
 * a version the list lacks, then hands each unrecorded migration to `apply_one` in list order. The
 * check doesn't read the bookkeeping: it runs the up steps on an empty in-memory database and
 * compares the names found there with the real one's. Both paths exist as a blocking call and as a
 * coroutine, and steps report errors as values while SQLite exceptions are caught and turned into
 * the same type.
 */
#include "infrastructure/database/migrator/migrator.hpp"

#include "infrastructure/database/sql_functions.hpp"
#include "shared/logging/log.hpp"

#include <fmt/ranges.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkora::infra::db {

namespace {

using namespace schema;

DbError failure(DbErrorKind kind, const SQLite::Exception& e) {
    return DbError::from_sqlite(kind, e.getExtendedErrorCode(), e.what());
}

std::int64_t unix_seconds_now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

DbResult<std::set<std::string>> applied_versions(SQLite::Database& c) {
    try {
        std::set<std::string> out;
        SQLite::Statement q(c, fmt::format("SELECT \"version\", \"applied_at\" FROM {} ORDER BY \"version\" ASC",
                                           quote_identifier(kMigrationTable)));
        while (q.executeStep()) out.insert(q.getColumn(0).getString());
        return out;
    } catch (const SQLite::Exception& e) {
        return std::unexpected(failure(DbErrorKind::query, e));
    }
}

// The migration and its bookkeeping row commit together, or neither does.
DbResult<void> apply_one(SQLite::Database& c, const Migration& migration) {
    try {
        // IMMEDIATE takes the write lock at the start, so a competing writer shows up here and not
        // halfway through the step.
        SQLite::Transaction tx(c, SQLite::TransactionBehavior::IMMEDIATE);
        SchemaManager manager(c);
        // Returning without a commit rolls back in the transaction's destructor; SQLite covers
        // table and index changes too, so a half-run step leaves nothing behind.
        if (auto applied = migration.up(manager); !applied) return applied;
        if (auto recorded = manager.execute(Insert(std::string(kMigrationTable))
                                                .value("version", std::string(migration.name))
                                                .value("applied_at", unix_seconds_now()));
            !recorded)
            return recorded;
        tx.commit();
        return {};
    } catch (const SQLite::Exception& e) {
        return std::unexpected(failure(DbErrorKind::execution, e));
    }
}

DbResult<void> run(SQLite::Database& c, const MigrationList& list) {
    SchemaManager manager(c);
    // Comes first because `applied_versions` selects from this table, which a new database doesn't
    // have.
    if (auto created = manager.execute(CreateTable(std::string(kMigrationTable))
                                           .if_not_exists()
                                           .column(Column::string("version").not_null().primary_key())
                                           .column(Column::big_integer("applied_at").not_null()));
        !created)
        return created;

    log::info("Applying all pending migrations");
    auto applied = applied_versions(c);
    if (!applied) return std::unexpected(applied.error());

    // Gathers every unknown version before failing, so one error names them all. With A, B and C
    // applied and a list of A and C, the message holds one line for B and no step runs.
    std::string missing;
    for (const auto& version : *applied) {
        bool known = std::any_of(list.begin(), list.end(), [&](const auto& m) { return m.name == version; });
        if (known) continue;
        if (!missing.empty()) missing += '\n';
        missing += fmt::format(
            "Migration file of version '{}' is missing, this migration has been applied but its file is missing",
            version);
    }
    if (!missing.empty()) return std::unexpected(DbError::custom(std::move(missing)));

    bool any = false;
    // Each migration commits on its own: if the third of five fails, the first two stay recorded
    // and the next run starts again at the third. An unrecorded entry runs even when later ones
    // are already applied.
    for (const auto& migration : list) {
        if (applied->contains(std::string(migration.name))) continue;
        any = true;
        log::info("Applying migration '{}'", migration.name);
        if (auto r = apply_one(c, migration); !r) return r;
        log::info("Migration '{}' has been applied", migration.name);
    }
    if (!any) log::info("No pending migrations");
    return {};
}

using TableColumns = std::map<std::string, std::vector<std::string>>;

// Every table with its columns, in the order the file declares them.
TableColumns tables_of(SQLite::Database& c) {
    TableColumns out;
    // The underscore is escaped because LIKE takes a bare one as any character, which would also
    // hide a table named `sqlitex1`.
    SQLite::Statement tables(c,
                             "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                             "ESCAPE '\\' ORDER BY name");
    while (tables.executeStep()) out.emplace(tables.getColumn(0).getString(), std::vector<std::string>{});
    for (auto& [table, columns] : out) {
        SQLite::Statement info(c, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
        info.bind(1, table);
        while (info.executeStep()) columns.push_back(info.getColumn(0).getString());
    }
    return out;
}

// The schema the migrations of `list` build, made in memory.
DbResult<TableColumns> expected_tables(const MigrationList& list) {
    try {
        SQLite::Database memory(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_MEMORY);
        // SQL functions belong to a connection, so this new one has to be given them before the
        // steps run.
        register_sql_functions(memory.getHandle());
        SchemaManager manager(memory);
        // Calls the steps directly, without `apply_one`, so the bookkeeping table isn't made here
        // and the check doesn't ask for it.
        for (const auto& migration : list)
            if (auto applied = migration.up(manager); !applied) return std::unexpected(applied.error());
        return tables_of(memory);
    } catch (const SQLite::Exception& e) {
        return std::unexpected(failure(DbErrorKind::execution, e));
    }
}

// Compares one way and by name only: extra tables or columns pass, and types, indexes and triggers
// aren't looked at. If `users` should have `id` and `name` but has only `id`, the error lists
// `column users.name`.
DbResult<void> check_tables(SQLite::Database& c, const TableColumns& expected) {
    TableColumns actual;
    try {
        actual = tables_of(c);
    } catch (const SQLite::Exception& e) {
        return std::unexpected(failure(DbErrorKind::query, e));
    }
    std::vector<std::string> missing;
    for (const auto& [table, columns] : expected) {
        const auto found = actual.find(table);
        if (found == actual.end()) {
            missing.push_back(fmt::format("table {}", table));
            // A missing table is reported once, without a further entry for each of its columns.
            continue;
        }
        for (const auto& column : columns)
            if (std::ranges::find(found->second, column) == found->second.end())
                missing.push_back(fmt::format("column {}.{}", table, column));
    }
    if (missing.empty()) return {};
    return std::unexpected(
        DbError::custom(fmt::format("The database lacks what the server reads: {}", fmt::join(missing, ", "))));
}

}  // namespace

MigrationList Migrator::migrations() {
    using namespace db::migrations;
// The trailing comma turns the list into array initialisers, and `kMakers` takes its size from
// them, so a new list entry needs no change here.
#define VELKORA_MIGRATION_MAKER(name) &name,
    static constexpr std::array kMakers{VELKORA_MIGRATIONS(VELKORA_MIGRATION_MAKER)};
#undef VELKORA_MIGRATION_MAKER
    MigrationList list;
    list.reserve(kMakers.size());
    for (auto make : kMakers) list.push_back(make());
    return list;
}

DbResult<void> Migrator::up_sync(const DbConnection& db, const MigrationList& list) {
    return db.run_alone_sync([&](SQLite::Database& c) { return run(c, list); }, DbErrorKind::execution);
}

DbResult<void> Migrator::up_sync(const DbConnection& db) { return up_sync(db, migrations()); }

// `db` and `list` are taken by value so that the coroutine frame owns them; the lambda's
// references must outlive the suspension.
shared::asio::awaitable<DbResult<void>> Migrator::up(DbConnection db, MigrationList list) {
    co_return co_await db.run_alone([&](SQLite::Database& c) { return run(c, list); }, DbErrorKind::execution);
}

shared::asio::awaitable<DbResult<void>> Migrator::up(DbConnection db) { return up(std::move(db), migrations()); }

}  // namespace velkora::infra::db

namespace velkora::infra::db {

DbResult<void> Migrator::check_schema_sync(const DbConnection& db, const MigrationList& list) {
    auto expected = expected_tables(list);
    if (!expected) return std::unexpected(std::move(expected.error()));
    return db.read_sync([&](SQLite::Database& c) { return check_tables(c, *expected); });
}

shared::asio::awaitable<DbResult<void>> Migrator::check_schema(DbConnection db) {
    // The expected schema is built off the runtime's threads as well.
    auto expected = co_await db.run_unbound([] { return std::optional(expected_tables(migrations())); });
    // `*expected` is the result inside the optional and `**expected` its tables, which stay in
    // this frame while the read below refers to them.
    if (!*expected) co_return std::unexpected(std::move(expected->error()));
    co_return co_await db.read([&](SQLite::Database& c) { return check_tables(c, **expected); });
}

}  // namespace velkora::infra::db
