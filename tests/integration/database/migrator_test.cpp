#include "db_test_support.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <ranges>
#include <regex>
#include <sstream>

namespace velkora::infra::db {
namespace {

using testing::TempDir;

// The schema SQLite keeps, one object per line, in a stable order.
std::string dump_schema(const std::string& path) {
    SQLite::Database c(path, SQLite::OPEN_READONLY);
    SQLite::Statement q(c, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY type DESC, name");
    std::string out;
    while (q.executeStep())
        out += fmt::format("{} {} ON {}: {}\n", q.getColumn(0).getString(), q.getColumn(1).getString(),
                           q.getColumn(2).getString(), q.getColumn(3).getString());
    return out;
}

std::vector<std::string> recorded_versions(const std::string& path) {
    SQLite::Database c(path, SQLite::OPEN_READONLY);
    SQLite::Statement q(c, "SELECT version FROM schema_migrations ORDER BY version");
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
}

std::vector<std::string> names_of(const MigrationList& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.emplace_back(m.name);
    return out;
}

MigrationList first(std::size_t n) {
    auto list = Migrator::migrations();
    list.resize(n);
    return list;
}

// A file migrated by the first `n` migrations, holding station CP1 and the rows `inserts` add.
DbConnection older_file_with_station(const std::string& path, std::size_t n, std::vector<std::string> inserts) {
    auto db = testing::open_db(path);
    EXPECT_TRUE(Migrator::up_sync(db, first(n)).has_value());
    EXPECT_TRUE(db.run_sync([&](SQLite::Database& c) {
                      c.exec("INSERT INTO charge_points (id, vendor, model, registered_at) "
                             "VALUES ('CP1', 'V', 'M', '2024-01-01T00:00:00+00:00')");
                      for (const auto& sql : inserts) c.exec(sql);
                  }).has_value());
    return db;
}

std::string expected_schema() {
    const char* root = std::getenv("VELKORA_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/tests/integration/database/expected_schema.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each migration is stored under the name it is listed by, the names sort in the order they
// apply (the bookkeeping table and a file listing keep that order), and every file in the
// migration folder is one listed migration named after it.
TEST(Migrator, ListHasTheMigrationsInOrder) {
#define VELKORA_LISTED_NAME(name) #name,
    const std::vector<std::string> listed{VELKORA_MIGRATIONS(VELKORA_LISTED_NAME)};
#undef VELKORA_LISTED_NAME
    const auto names = names_of(Migrator::migrations());
    EXPECT_EQ(names, listed);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "m20240101_000001_create_charge_points");
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]) << names[i];

    const char* root = std::getenv("VELKORA_SOURCE_DIR");
    const std::filesystem::path folder =
        std::filesystem::path(root ? root : ".") / "src/infrastructure/database/migrator";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto file = entry.path().filename().string();
        if (file.starts_with("m20") && entry.path().extension() == ".cpp") files.push_back(entry.path().stem().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, names);
}

TEST(Migrator, FreshFileGetsTheWholeSchemaAndOneRowPerMigration) {
    TempDir dir;
    const auto path = dir.file("fresh.db");
    auto db = testing::open_db(path);
    log::Capture capture;
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(Migrator::up_sync(db).has_value());

    std::vector<std::string> expected_lines{"Applying all pending migrations"};
    for (const auto& name : names_of(Migrator::migrations())) {
        expected_lines.push_back(fmt::format("Applying migration '{}'", name));
        expected_lines.push_back(fmt::format("Migration '{}' has been applied", name));
    }
    std::vector<std::string> lines;
    for (const auto& r : capture.records()) lines.push_back(r.message);
    EXPECT_EQ(lines, expected_lines);

    auto names = names_of(Migrator::migrations());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(recorded_versions(path), names);
    db.close();

    SQLite::Database c(path, SQLite::OPEN_READONLY);
    EXPECT_GE(c.execAndGet("SELECT min(applied_at) FROM schema_migrations").getInt64(), before);
    EXPECT_EQ(dump_schema(path), expected_schema());
}

TEST(Migrator, SeedsTheStandardTariff) {
    TempDir dir;
    const auto path = dir.file("tariff.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    db.close();

    SQLite::Database c(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(c.execAndGet("SELECT count(*) FROM tariffs").getInt(), 1);
    SQLite::Statement q(c,
                        "SELECT id, name, description, tariff_type, price_per_kwh, price_per_minute, session_fee, "
                        "currency, min_fee, max_fee, is_active, is_default, valid_from IS NULL, "
                        "valid_until IS NULL, created_at, updated_at, typeof(is_active) FROM tariffs");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 1);
    EXPECT_EQ(q.getColumn(1).getString(), "Standard");
    EXPECT_EQ(q.getColumn(2).getString(), "Default tariff for all charge points");
    EXPECT_EQ(q.getColumn(3).getString(), "PerKwh");
    EXPECT_EQ(q.getColumn(4).getInt(), 250);
    EXPECT_EQ(q.getColumn(5).getInt(), 0);
    EXPECT_EQ(q.getColumn(6).getInt(), 0);
    EXPECT_EQ(q.getColumn(7).getString(), "UZS");
    EXPECT_EQ(q.getColumn(8).getInt(), 100);
    EXPECT_EQ(q.getColumn(9).getInt(), 0);
    EXPECT_EQ(q.getColumn(10).getInt(), 1);
    EXPECT_EQ(q.getColumn(11).getInt(), 1);
    EXPECT_EQ(q.getColumn(12).getInt(), 1);
    EXPECT_EQ(q.getColumn(13).getInt(), 1);
    const std::string created = q.getColumn(14).getString();
    const std::string updated = q.getColumn(15).getString();
    EXPECT_EQ(q.getColumn(16).getString(), "integer");
    const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(created, form)) << created;
    EXPECT_TRUE(std::regex_match(updated, form)) << updated;
    EXPECT_LE(created, updated);
    EXPECT_EQ(c.execAndGet("SELECT count(*) FROM discounts").getInt(), 0);
}

TEST(Migrator, SecondRunAppliesNothing) {
    TempDir dir;
    const auto path = dir.file("again.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    const auto schema = dump_schema(path);

    log::Capture capture;
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    std::vector<std::string> lines;
    for (const auto& r : capture.records()) lines.push_back(r.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"Applying all pending migrations", "No pending migrations"}));
    EXPECT_EQ(dump_schema(path), schema);
    auto count = db.run_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM tariffs").getInt(); });
    EXPECT_EQ(count, 1);
}

TEST(Migrator, OlderFileIsMigratedForward) {
    TempDir dir;
    const auto path = dir.file("older.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db, first(14)).has_value());
    EXPECT_EQ(recorded_versions(path).size(), 14u);

    log::Capture capture;
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    std::vector<std::string> applying;
    for (const auto& r : capture.records())
        if (r.message.starts_with("Applying migration ")) applying.push_back(r.message);
    std::vector<std::string> expected;
    for (const auto& name : names_of(Migrator::migrations()) | std::views::drop(14))
        expected.push_back(fmt::format("Applying migration '{}'", name));
    ASSERT_EQ(applying, expected);
    EXPECT_EQ(applying.front(), "Applying migration 'm20240101_000015_add_pricing_to_connectors'");
    db.close();
    EXPECT_EQ(dump_schema(path), expected_schema());
}

TEST(Migrator, ExistingRowsReceiveTheDefaultsOfAddedColumns) {
    TempDir dir;
    const auto path = dir.file("defaults.db");
    auto db = older_file_with_station(path, 14,
                                      {"INSERT INTO connectors (charge_point_id, connector_id, updated_at) "
                                       "VALUES ('CP1', 1, '2024-01-01T00:00:00+00:00')"});
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    auto row = db.run_sync([](SQLite::Database& c) {
        SQLite::Statement q(c, "SELECT status, price_per_kwh, currency, total_energy_wh, shift_transaction_count, "
                               "last_shift_reset IS NULL FROM connectors");
        q.executeStep();
        return fmt::format("{} {} {} {} {} {}", q.getColumn(0).getString(), q.getColumn(1).getInt64(),
                           q.getColumn(2).getString(), q.getColumn(3).getInt64(), q.getColumn(4).getInt(),
                           q.getColumn(5).getInt());
    });
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, "Available 0 UZS 0 0 1");
}

TEST(Migrator, TwoActiveSessionsOnOneConnectorDoNotStopTheUpgrade) {
    TempDir dir;
    const auto path = dir.file("two_active.db");
    const std::string active =
        "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
        "VALUES ('CP1', 1, 'T', 0, '2024-01-01T00:00:00+00:00', 'Active')";
    auto db = older_file_with_station(path, 17, {active, active});
    auto result = Migrator::up_sync(db);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    auto stored = db.run_sync([](SQLite::Database& c) {
        return c.execAndGet("SELECT count(*) FROM transactions WHERE status = 'Active'").getInt();
    });
    EXPECT_EQ(*stored, 2);
    // Sessions stored before the final-reading marker have not had theirs taken.
    auto unmarked = db.run_sync([](SQLite::Database& c) {
        return c.execAndGet("SELECT count(*) FROM transactions WHERE final_reading_taken = FALSE").getInt();
    });
    EXPECT_EQ(*unmarked, 2);
    db.close();
    EXPECT_EQ(dump_schema(path), expected_schema());
}

TEST(Migrator, RecordedVersionsMissingFromTheListFailBeforeAnythingRuns) {
    TempDir dir;
    const auto path = dir.file("future.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db, first(2)).has_value());
    ASSERT_TRUE(db.run_sync([](SQLite::Database& c) {
                      c.exec("INSERT INTO schema_migrations VALUES ('m20990101_000001_future', 1)");
                      c.exec("INSERT INTO schema_migrations VALUES ('m20990101_000002_future', 2)");
                  }).has_value());
    auto result = Migrator::up_sync(db);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(),
              "Custom Error: Migration file of version 'm20990101_000001_future' is missing, this migration has "
              "been applied but its file is missing\nMigration file of version 'm20990101_000002_future' is "
              "missing, this migration has been applied but its file is missing");
    EXPECT_EQ(recorded_versions(path).size(), 4u);
    auto tables = db.run_sync([](SQLite::Database& c) { return c.tableExists("transactions"); });
    EXPECT_FALSE(*tables);
}

// Two statements that succeed, then one that fails.
DbResult<void> failing_up(schema::SchemaManager& m) {
    using namespace schema;
    return m.execute({
        CreateTable("widgets").column(Column::integer("id").not_null().primary_key()),
        CreateIndex("idx_widgets_id").on("widgets", {"id"}),
        AlterTable::add_column("widgets", Column::integer("id")),
    });
}
DbResult<void> no_down(schema::SchemaManager&) { return {}; }

TEST(Migrator, FailingMigrationLeavesNothingHalfApplied) {
    TempDir dir;
    const auto path = dir.file("failing.db");
    auto db = testing::open_db(path);
    auto list = first(2);
    list.push_back(Migration{"m20240101_000099_failing", failing_up, no_down});
    list.push_back(migrations::m20240101_000003_create_transactions());

    auto result = Migrator::up_sync(db, list);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(),
              "Execution Error: error returned from database: (code: 1) duplicate column name: id");
    EXPECT_EQ(result.error().sqlite_code(), 1);
    EXPECT_EQ(recorded_versions(path), (std::vector<std::string>{"m20240101_000001_create_charge_points",
                                                                 "m20240101_000002_create_connectors"}));
    auto leftovers = db.run_sync([](SQLite::Database& c) {
        return c.execAndGet("SELECT count(*) FROM sqlite_master WHERE name IN ('widgets', 'idx_widgets_id', "
                            "'transactions')")
            .getInt();
    });
    EXPECT_EQ(*leftovers, 0);

    // Fixed, the same run goes through from the failed migration on.
    list[2] = Migration{"m20240101_000099_failing", no_down, no_down};
    ASSERT_TRUE(Migrator::up_sync(db, list).has_value());
    EXPECT_EQ(recorded_versions(path).size(), 4u);
}

TEST(Migrator, DownStepsInReverseLeaveOnlyTheBookkeeping) {
    TempDir dir;
    const auto path = dir.file("down.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    auto list = Migrator::migrations();
    auto result = db.run_in_transaction_sync([&](SQLite::Database& c) -> DbResult<void> {
        schema::SchemaManager m(c);
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (auto r = it->down(m); !r) return r;
        return {};
    });
    ASSERT_TRUE(result.has_value()) << result.error().message();
    db.close();
    EXPECT_EQ(dump_schema(path),
              "table schema_migrations ON schema_migrations: CREATE TABLE \"schema_migrations\" ( \"version\" "
              "varchar NOT NULL PRIMARY KEY, \"applied_at\" bigint NOT NULL )\n"
              "table sqlite_sequence ON sqlite_sequence: CREATE TABLE sqlite_sequence(name,seq)\n"
              "index sqlite_autoindex_schema_migrations_1 ON schema_migrations: \n");
}

TEST(Migrator, AwaitableFormAppliesTheMigrations) {
    TempDir dir;
    const auto path = dir.file("async.db");
    auto db = testing::open_db(path);
    shared::Runtime runtime(2);
    auto future = shared::asio::co_spawn(runtime.executor(), Migrator::up(db), shared::asio::use_future);
    auto result = future.get();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(recorded_versions(path).size(), Migrator::migrations().size());
}

}  // namespace
}  // namespace velkora::infra::db
