#include "infrastructure/database/migrator/migrator.hpp"

#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <set>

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
        SQLite::Transaction tx(c, SQLite::TransactionBehavior::IMMEDIATE);
        SchemaManager manager(c);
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
    if (auto created = manager.execute(CreateTable(std::string(kMigrationTable))
                                           .if_not_exists()
                                           .column(Column::string("version").not_null().primary_key())
                                           .column(Column::big_integer("applied_at").not_null()));
        !created)
        return created;

    log::info("Applying all pending migrations");
    auto applied = applied_versions(c);
    if (!applied) return std::unexpected(applied.error());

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

}  // namespace

MigrationList Migrator::migrations() {
    using namespace db::migrations;
    // In the order they apply; a new migration is one more line here.
    static constexpr std::array kMakers{
        &m20240101_000001_create_charge_points,
        &m20240101_000002_create_connectors,
        &m20240101_000003_create_transactions,
        &m20240101_000004_create_users,
        &m20240101_000005_create_api_keys,
        &m20240101_000006_create_id_tags,
        &m20240101_000007_create_tariffs,
        &m20240101_000008_add_billing_to_transactions,
        &m20240101_000009_add_meter_data_to_transactions,
        &m20240101_000010_add_ocpp_version_to_charge_points,
        &m20240101_000011_add_password_to_charge_points,
        &m20240101_000012_create_reservations,
        &m20240101_000013_create_charging_profiles,
        &m20240101_000014_add_external_order_id_to_transactions,
        &m20240101_000015_add_pricing_to_connectors,
        &m20240101_000016_create_discounts,
        &m20240101_000017_add_station_transaction_id_to_transactions,
        &m20240101_000018_create_active_transactions_index,
        &m20240101_000019_add_final_reading_taken_to_transactions,
        &m20240101_000020_create_history_indexes,
        &m20240101_000021_trim_session_indexes,
        &m20240101_000022_create_analytics_totals,
        &m20240101_000023_add_credentials_changed_at_to_users,
    };
    MigrationList list;
    list.reserve(kMakers.size());
    for (auto make : kMakers) list.push_back(make());
    return list;
}

DbResult<void> Migrator::up_sync(const DbConnection& db, const MigrationList& list) {
    return db.run_alone_sync([&](SQLite::Database& c) { return run(c, list); }, DbErrorKind::execution);
}

DbResult<void> Migrator::up_sync(const DbConnection& db) { return up_sync(db, migrations()); }

shared::asio::awaitable<DbResult<void>> Migrator::up(DbConnection db, MigrationList list) {
    co_return co_await db.run_alone([&](SQLite::Database& c) { return run(c, list); }, DbErrorKind::execution);
}

shared::asio::awaitable<DbResult<void>> Migrator::up(DbConnection db) { return up(std::move(db), migrations()); }

}  // namespace velkora::infra::db
