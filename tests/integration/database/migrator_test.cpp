/*
 * Runs the schema migrations on real SQLite files and checks the tables they build, the rows they
 * record and the lines they log. Most tests open a file in a TempDir, bring it to some step with
 * Migrator::up_sync, often through first(n), and then compare dump_schema or recorded_versions
 * with what is expected. Two references anchor the schema: a literal text for the shipped
 * migrations, and fresh_schema, which upgraded files must match. Other tests cover failures, where
 * a run must leave no half-applied migration behind, the down steps, and the awaitable form.
 */
#include "db_test_support.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <filesystem>
#include <ranges>
#include <regex>

namespace velkora::infra::db {
namespace {

using testing::TempDir;

// The schema SQLite keeps, one object per line, in a stable order.
std::string dump_schema(const std::string& path) {
    // Opened read-only, so a mistyped path throws instead of creating an empty database that would
    // dump as an empty string.
    SQLite::Database c(path, SQLite::OPEN_READONLY);
    // Descending type puts triggers first, then tables, then indexes, and the name orders each
    // group, so the text does not depend on the order of creation within a group. Indexes that
    // SQLite makes itself for PRIMARY KEY and UNIQUE have no SQL; coalesce turns that null into an
    // empty text, and their lines end right after the colon and a blank.
    SQLite::Statement q(c, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY type DESC, name");
    std::string out;
    while (q.executeStep())
        out += fmt::format("{} {} ON {}: {}\n", q.getColumn(0).getString(), q.getColumn(1).getString(),
                           q.getColumn(2).getString(), q.getColumn(3).getString());
    return out;
}

// Reads the bookkeeping table through a connection of its own. The table must exist, so this is
// for files on which at least one run has taken place; otherwise preparing the query throws. The
// result is sorted by name, not by the time of applying.
std::vector<std::string> recorded_versions(const std::string& path) {
    SQLite::Database c(path, SQLite::OPEN_READONLY);
    SQLite::Statement q(c, "SELECT version FROM schema_migrations ORDER BY version");
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
}

// Copies the names into strings so they can be compared directly with the versions read from a
// file and with the file names on disk.
std::vector<std::string> names_of(const MigrationList& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.emplace_back(m.name);
    return out;
}

// The oldest n migrations, used to bring a file to the state an earlier release would have left. n
// must not exceed the length of the list, because resize would otherwise pad it with empty
// migrations.
MigrationList first(std::size_t n) {
    auto list = Migrator::migrations();
    list.resize(n);
    return list;
}

// A file migrated by the first `n` migrations, holding station CP1 and the rows `inserts` add.
DbConnection older_file_with_station(const std::string& path, std::size_t n, std::vector<std::string> inserts) {
    // The checks here are EXPECT and not ASSERT, since an ASSERT can leave only a function
    // returning void. A failed setup is therefore reported, but the test goes on with the
    // connection it gets.
    auto db = testing::open_db(path);
    EXPECT_TRUE(Migrator::up_sync(db, first(n)).has_value());
    EXPECT_TRUE(db.run_sync([&](SQLite::Database& c) {
                      c.exec("INSERT INTO charge_points (id, vendor, model, registered_at) "
                             "VALUES ('CP1', 'V', 'M', '2024-01-01T00:00:00+00:00')");
                      // Runs after the station is stored because the inserted rows refer to CP1
                      // through charge_point_id. Each statement may name just the columns that
                      // exist after the first n migrations.
                      for (const auto& sql : inserts) c.exec(sql);
                  }).has_value());
    return db;
}

// The schema a fresh file gets from every migration.
std::string fresh_schema() {
    // The directory and the file disappear when the function returns; the dump is a string of its
    // own and outlives them.
    TempDir dir;
    const auto path = dir.file("fresh.db");
    auto db = testing::open_db(path);
    EXPECT_TRUE(Migrator::up_sync(db).has_value());
    db.close();
    return dump_schema(path);
}

// What the first kShipped migrations build, as dump_schema writes it. A migration once shipped
// never changes (a file it has run on keeps what it made), and neither does the SQL the schema
// builder writes for it; a new migration leaves this as it is.
constexpr std::size_t kShipped = 25;
// The analytics triggers keep running totals by taking the old row out and putting the new one in.
// Take a session started at 10:15 on 2024-05-01 that goes from Active to Completed with cost 1250
// and energy 500. For the day, the old side is filtered out and the new side adds 1, 1250 and 500.
// For hour 2024-05-01T10, -1 and +1 cancel and energy rises by 500. IS NOT compares nulls as
// values, so an update that changes none of the columns concerned writes nothing.
constexpr std::string_view kShippedSchema = R"schema(trigger analytics_totals_delete ON transactions: CREATE TRIGGER analytics_totals_delete AFTER DELETE ON transactions BEGIN INSERT INTO analytics_completed_days (day, transactions, revenue, energy_wh) SELECT substr(old.stopped_at, 1, 10), -1, -coalesce(old.total_cost, 0), -coalesce(old.energy_consumed, 0) WHERE (old.status = 'Completed' AND old.stopped_at >= '') ON CONFLICT (day) DO UPDATE SET transactions = transactions + excluded.transactions, revenue = revenue + excluded.revenue, energy_wh = energy_wh + excluded.energy_wh;INSERT INTO analytics_start_hours (hour, transactions, energy_wh) SELECT substr(old.started_at, 1, 13), -1, -coalesce(old.energy_consumed, 0) WHERE (old.started_at >= '') ON CONFLICT (hour) DO UPDATE SET transactions = transactions + excluded.transactions, energy_wh = energy_wh + excluded.energy_wh;INSERT INTO analytics_station_totals (charge_point_id, transactions, energy_wh) SELECT old.charge_point_id, -1, -coalesce(old.energy_consumed, 0) WHERE (old.status = 'Completed') ON CONFLICT (charge_point_id) DO UPDATE SET transactions = transactions + excluded.transactions, energy_wh = energy_wh + excluded.energy_wh; END
trigger analytics_totals_insert ON transactions: CREATE TRIGGER analytics_totals_insert AFTER INSERT ON transactions BEGIN INSERT INTO analytics_completed_days (day, transactions, revenue, energy_wh) SELECT substr(new.stopped_at, 1, 10), 1, coalesce(new.total_cost, 0), coalesce(new.energy_consumed, 0) WHERE (new.status = 'Completed' AND new.stopped_at >= '') ON CONFLICT (day) DO UPDATE SET transactions = transactions + excluded.transactions, revenue = revenue + excluded.revenue, energy_wh = energy_wh + excluded.energy_wh;INSERT INTO analytics_start_hours (hour, transactions, energy_wh) SELECT substr(new.started_at, 1, 13), 1, coalesce(new.energy_consumed, 0) WHERE (new.started_at >= '') ON CONFLICT (hour) DO UPDATE SET transactions = transactions + excluded.transactions, energy_wh = energy_wh + excluded.energy_wh;INSERT INTO analytics_station_totals (charge_point_id, transactions, energy_wh) SELECT new.charge_point_id, 1, coalesce(new.energy_consumed, 0) WHERE (new.status = 'Completed') ON CONFLICT (charge_point_id) DO UPDATE SET transactions = transactions + excluded.transactions, energy_wh = energy_wh + excluded.energy_wh; END
trigger analytics_totals_update ON transactions: CREATE TRIGGER analytics_totals_update AFTER UPDATE OF charge_point_id, status, started_at, stopped_at, total_cost, energy_consumed ON transactions BEGIN INSERT INTO analytics_completed_days (day, transactions, revenue, energy_wh) SELECT substr(old.stopped_at, 1, 10), -1, -coalesce(old.total_cost, 0), -coalesce(old.energy_consumed, 0) WHERE (old.status = 'Completed' AND old.stopped_at >= '') AND (old.status IS NOT new.status OR old.stopped_at IS NOT new.stopped_at OR old.total_cost IS NOT new.total_cost OR old.energy_consumed IS NOT new.energy_consumed) ON CONFLICT (day) DO UPDATE SET transactions = transactions + excluded.transactions, revenue = revenue + excluded.revenue, energy_wh = energy_wh + excluded.energy_wh;INSERT INTO analytics_completed_days (day, transactions, revenue, energy_wh) SELECT substr(new.stopped_at, 1, 10), 1, coalesce(new.total_cost, 0), coalesce(new.energy_consumed, 0) WHERE (new.status = 'Completed' AND new.stopped_at >= '') AND (old.status IS NOT new.status OR old.stopped_at IS NOT new.stopped_at OR old.total_cost IS NOT new.total_cost OR old.energy_consumed IS NOT new.energy_consumed) ON CONFLICT (day) DO UPDATE SET transactions = transactions + excluded.transactions, revenue = revenue + excluded.revenue, energy_wh = energy_wh + excluded.energy_wh;INSERT INTO analytics_start_hours (hour, transactions, energy_wh) SELECT substr(old.started_at, 1, 13), -1, -coalesce(old.energy_consumed, 0) WHERE (old.started_at >= '') AND (old.started_at IS NOT new.started_at OR old.energy_consumed IS NOT new.energy_consumed) ON CONFLICT (hour) DO UPDATE SET transactions = transactions + excluded.transactions, energy_wh = energy_wh + excluded.energy_wh;INSERT INTO analytics_start_hours (hour, transactions, energy_wh) SELECT substr(new.started_at, 1, 13), 1, coalesce(new.energy_consumed, 0) WHERE (new.started_at >= '') AND (old.started_at IS NOT new.started_at OR old.energy_consumed IS NOT new.energy_consumed) ON CONFLICT (hour) DO UPDATE SET transactions = transactions + excluded.transactions, energy_wh = energy_wh + excluded.energy_wh;INSERT INTO analytics_station_totals (charge_point_id, transactions, energy_wh) SELECT old.charge_point_id, -1, -coalesce(old.energy_consumed, 0) WHERE (old.status = 'Completed') AND (old.charge_point_id IS NOT new.charge_point_id OR old.status IS NOT new.status OR old.energy_consumed IS NOT new.energy_consumed) ON CONFLICT (charge_point_id) DO UPDATE SET transactions = transactions + excluded.transactions, energy_wh = energy_wh + excluded.energy_wh;INSERT INTO analytics_station_totals (charge_point_id, transactions, energy_wh) SELECT new.charge_point_id, 1, coalesce(new.energy_consumed, 0) WHERE (new.status = 'Completed') AND (old.charge_point_id IS NOT new.charge_point_id OR old.status IS NOT new.status OR old.energy_consumed IS NOT new.energy_consumed) ON CONFLICT (charge_point_id) DO UPDATE SET transactions = transactions + excluded.transactions, energy_wh = energy_wh + excluded.energy_wh; END
table analytics_completed_days ON analytics_completed_days: CREATE TABLE "analytics_completed_days" ( "day" text NOT NULL PRIMARY KEY, "transactions" integer NOT NULL, "revenue" integer NOT NULL, "energy_wh" integer NOT NULL ) WITHOUT ROWID
table analytics_start_hours ON analytics_start_hours: CREATE TABLE "analytics_start_hours" ( "hour" text NOT NULL PRIMARY KEY, "transactions" integer NOT NULL, "energy_wh" integer NOT NULL ) WITHOUT ROWID
table analytics_station_totals ON analytics_station_totals: CREATE TABLE "analytics_station_totals" ( "charge_point_id" text NOT NULL PRIMARY KEY, "transactions" integer NOT NULL, "energy_wh" integer NOT NULL ) WITHOUT ROWID
table api_keys ON api_keys: CREATE TABLE "api_keys" ( "id" varchar NOT NULL PRIMARY KEY, "name" varchar(255) NOT NULL, "key_hash" varchar(255) NOT NULL UNIQUE, "prefix" varchar(50) NOT NULL, "user_id" varchar NULL, "scopes" text NOT NULL DEFAULT '[]', "is_active" boolean NOT NULL DEFAULT TRUE, "created_at" timestamp_with_timezone_text NOT NULL, "expires_at" timestamp_with_timezone_text NULL, "last_used_at" timestamp_with_timezone_text NULL, FOREIGN KEY ("user_id") REFERENCES "users" ("id") ON DELETE SET NULL )
table charge_points ON charge_points: CREATE TABLE "charge_points" ( "id" varchar NOT NULL PRIMARY KEY, "vendor" varchar NOT NULL, "model" varchar NOT NULL, "serial_number" varchar, "firmware_version" varchar, "iccid" varchar, "imsi" varchar, "status" varchar NOT NULL DEFAULT 'Unknown', "last_heartbeat" timestamp_with_timezone_text, "registered_at" timestamp_with_timezone_text NOT NULL, "updated_at" timestamp_with_timezone_text , "ocpp_version" varchar, "meter_type" varchar, "meter_serial_number" varchar, "password_hash" varchar)
table charging_profiles ON charging_profiles: CREATE TABLE "charging_profiles" ( "id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "charge_point_id" varchar NOT NULL, "evse_id" integer NOT NULL DEFAULT 0, "profile_id" integer NOT NULL, "stack_level" integer NOT NULL DEFAULT 0, "purpose" varchar NOT NULL DEFAULT 'TxDefaultProfile', "kind" varchar NOT NULL DEFAULT 'Absolute', "recurrency_kind" varchar NULL, "valid_from" timestamp_with_timezone_text NULL, "valid_to" timestamp_with_timezone_text NULL, "schedule_json" text NOT NULL, "is_active" boolean NOT NULL DEFAULT TRUE, "created_at" timestamp_with_timezone_text NOT NULL, "updated_at" timestamp_with_timezone_text NOT NULL, FOREIGN KEY ("charge_point_id") REFERENCES "charge_points" ("id") ON DELETE CASCADE )
table connectors ON connectors: CREATE TABLE "connectors" ( "id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "charge_point_id" varchar NOT NULL, "connector_id" integer NOT NULL, "status" varchar NOT NULL DEFAULT 'Available', "error_code" varchar, "error_info" varchar, "vendor_id" varchar, "vendor_error_code" varchar, "updated_at" timestamp_with_timezone_text NOT NULL, "price_per_kwh" bigint NOT NULL DEFAULT 0, "currency" varchar NOT NULL DEFAULT 'UZS', "total_energy_wh" bigint NOT NULL DEFAULT 0, "total_amount" bigint NOT NULL DEFAULT 0, "total_transaction_count" integer NOT NULL DEFAULT 0, "shift_energy_wh" bigint NOT NULL DEFAULT 0, "shift_amount" bigint NOT NULL DEFAULT 0, "shift_transaction_count" integer NOT NULL DEFAULT 0, "last_shift_reset" timestamp_with_timezone_text, FOREIGN KEY ("charge_point_id") REFERENCES "charge_points" ("id") ON DELETE CASCADE )
table discounts ON discounts: CREATE TABLE "discounts" ( "id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "name" varchar NOT NULL, "description" varchar, "discount_type" varchar NOT NULL DEFAULT 'Price', "bound_type" varchar NOT NULL DEFAULT 'Energy', "unit_type" varchar NOT NULL DEFAULT 'Percent', "bound" bigint NOT NULL DEFAULT 0, "value" bigint NOT NULL DEFAULT 0, "charge_point_id" varchar, "connector_id" integer, "is_active" boolean NOT NULL DEFAULT TRUE, "created_at" timestamp_with_timezone_text NOT NULL, "updated_at" timestamp_with_timezone_text NOT NULL, FOREIGN KEY ("charge_point_id") REFERENCES "charge_points" ("id") ON DELETE CASCADE )
table id_tags ON id_tags: CREATE TABLE "id_tags" ( "id_tag" varchar(64) NOT NULL PRIMARY KEY, "parent_id_tag" varchar(64) NULL, "status" varchar(20) NOT NULL DEFAULT 'Accepted', "user_id" varchar NULL, "name" varchar(255) NULL, "expiry_date" timestamp_with_timezone_text NULL, "max_active_transactions" integer NULL, "is_active" boolean NOT NULL DEFAULT TRUE, "created_at" timestamp_with_timezone_text NOT NULL, "updated_at" timestamp_with_timezone_text NOT NULL, "last_used_at" timestamp_with_timezone_text NULL, FOREIGN KEY ("user_id") REFERENCES "users" ("id") ON DELETE SET NULL, FOREIGN KEY ("parent_id_tag") REFERENCES "id_tags" ("id_tag") ON DELETE SET NULL )
table reservations ON reservations: CREATE TABLE "reservations" ( "id" integer NOT NULL PRIMARY KEY, "charge_point_id" varchar NOT NULL, "connector_id" integer NOT NULL DEFAULT 0, "id_tag" varchar NOT NULL, "parent_id_tag" varchar, "expiry_date" timestamp_with_timezone_text NOT NULL, "status" varchar NOT NULL DEFAULT 'Accepted', "created_at" timestamp_with_timezone_text NOT NULL, FOREIGN KEY ("charge_point_id") REFERENCES "charge_points" ("id") ON DELETE CASCADE )
table schema_migrations ON schema_migrations: CREATE TABLE "schema_migrations" ( "version" varchar NOT NULL PRIMARY KEY, "applied_at" bigint NOT NULL )
table sqlite_sequence ON sqlite_sequence: CREATE TABLE sqlite_sequence(name,seq)
table tariffs ON tariffs: CREATE TABLE "tariffs" ( "id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "name" varchar NOT NULL, "description" varchar, "tariff_type" varchar NOT NULL DEFAULT 'PerKwh', "price_per_kwh" integer NOT NULL DEFAULT 0, "price_per_minute" integer NOT NULL DEFAULT 0, "session_fee" integer NOT NULL DEFAULT 0, "currency" varchar NOT NULL DEFAULT 'UZS', "min_fee" integer NOT NULL DEFAULT 0, "max_fee" integer NOT NULL DEFAULT 0, "is_active" boolean NOT NULL DEFAULT TRUE, "is_default" boolean NOT NULL DEFAULT FALSE, "valid_from" timestamp_with_timezone_text, "valid_until" timestamp_with_timezone_text, "created_at" timestamp_with_timezone_text NOT NULL, "updated_at" timestamp_with_timezone_text NOT NULL )
table transactions ON transactions: CREATE TABLE "transactions" ( "id" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "charge_point_id" varchar NOT NULL, "connector_id" integer NOT NULL, "id_tag" varchar NOT NULL, "meter_start" integer NOT NULL, "meter_stop" integer, "started_at" timestamp_with_timezone_text NOT NULL, "stopped_at" timestamp_with_timezone_text, "stop_reason" varchar, "energy_consumed" integer, "status" varchar NOT NULL DEFAULT 'Active', "tariff_id" integer, "total_cost" integer, "currency" varchar DEFAULT 'UZS', "energy_cost" integer, "time_cost" integer, "session_fee" integer, "billing_status" varchar DEFAULT 'Pending', "last_meter_value" integer NULL, "current_power_w" double NULL, "current_soc" integer NULL, "last_meter_update" timestamp_text NULL, "limit_type" varchar(20) NULL, "limit_value" double NULL, "external_order_id" varchar(100) NULL, "station_transaction_id" varchar(36) NULL, "final_reading_taken" boolean NOT NULL DEFAULT FALSE, "start_reading_pending" boolean NOT NULL DEFAULT FALSE, FOREIGN KEY ("charge_point_id") REFERENCES "charge_points" ("id") ON DELETE CASCADE )
table users ON users: CREATE TABLE "users" ( "id" varchar NOT NULL PRIMARY KEY, "username" varchar(100) NOT NULL UNIQUE, "email" varchar(255) NOT NULL UNIQUE, "password_hash" varchar(255) NOT NULL, "role" varchar(20) NOT NULL DEFAULT 'viewer', "is_active" boolean NOT NULL DEFAULT TRUE, "created_at" timestamp_with_timezone_text NOT NULL, "updated_at" timestamp_with_timezone_text NOT NULL, "last_login_at" timestamp_with_timezone_text NULL , "credentials_changed_at" timestamp_with_timezone_text NULL, "credentials_generation" bigint NOT NULL DEFAULT 0)
index idx_api_keys_key_hash ON api_keys: CREATE INDEX "idx_api_keys_key_hash" ON "api_keys" ("key_hash")
index idx_api_keys_user_id ON api_keys: CREATE INDEX "idx_api_keys_user_id" ON "api_keys" ("user_id")
index idx_connectors_cp_connector ON connectors: CREATE UNIQUE INDEX "idx_connectors_cp_connector" ON "connectors" ("charge_point_id", "connector_id")
index idx_cp_profiles_active ON charging_profiles: CREATE INDEX "idx_cp_profiles_active" ON "charging_profiles" ("is_active")
index idx_cp_profiles_charge_point ON charging_profiles: CREATE INDEX "idx_cp_profiles_charge_point" ON "charging_profiles" ("charge_point_id")
index idx_cp_profiles_cp_active ON charging_profiles: CREATE INDEX "idx_cp_profiles_cp_active" ON "charging_profiles" ("charge_point_id", "is_active")
index idx_discounts_active ON discounts: CREATE INDEX "idx_discounts_active" ON "discounts" ("is_active")
index idx_discounts_charge_point ON discounts: CREATE INDEX "idx_discounts_charge_point" ON "discounts" ("charge_point_id")
index idx_id_tags_parent ON id_tags: CREATE INDEX "idx_id_tags_parent" ON "id_tags" ("parent_id_tag")
index idx_id_tags_status ON id_tags: CREATE INDEX "idx_id_tags_status" ON "id_tags" ("status")
index idx_id_tags_user_id ON id_tags: CREATE INDEX "idx_id_tags_user_id" ON "id_tags" ("user_id")
index idx_reservations_charge_point ON reservations: CREATE INDEX "idx_reservations_charge_point" ON "reservations" ("charge_point_id")
index idx_reservations_expiry ON reservations: CREATE INDEX "idx_reservations_expiry" ON "reservations" ("expiry_date")
index idx_reservations_status ON reservations: CREATE INDEX "idx_reservations_status" ON "reservations" ("status")
index idx_tariffs_name ON tariffs: CREATE UNIQUE INDEX "idx_tariffs_name" ON "tariffs" ("name")
index idx_transactions_active ON transactions: CREATE INDEX "idx_transactions_active" ON "transactions" ("charge_point_id", "connector_id") WHERE "status" = 'Active'
index idx_transactions_completed ON transactions: CREATE INDEX "idx_transactions_completed" ON "transactions" ("stopped_at", "total_cost", "energy_consumed", "currency") WHERE "status" = 'Completed'
index idx_transactions_started ON transactions: CREATE INDEX "idx_transactions_started" ON "transactions" ("started_at")
index idx_transactions_station_history ON transactions: CREATE INDEX "idx_transactions_station_history" ON "transactions" ("charge_point_id", "id", "status", "started_at", "meter_start", "meter_stop", "energy_consumed")
index idx_transactions_station_tx ON transactions: CREATE INDEX "idx_transactions_station_tx" ON "transactions" ("charge_point_id", "station_transaction_id") WHERE "station_transaction_id" IS NOT NULL
index idx_transactions_tariff ON transactions: CREATE INDEX "idx_transactions_tariff" ON "transactions" ("tariff_id")
index idx_users_email ON users: CREATE INDEX "idx_users_email" ON "users" ("email")
index idx_users_username ON users: CREATE INDEX "idx_users_username" ON "users" ("username")
index sqlite_autoindex_api_keys_1 ON api_keys: 
index sqlite_autoindex_api_keys_2 ON api_keys: 
index sqlite_autoindex_charge_points_1 ON charge_points: 
index sqlite_autoindex_id_tags_1 ON id_tags: 
index sqlite_autoindex_schema_migrations_1 ON schema_migrations: 
index sqlite_autoindex_users_1 ON users: 
index sqlite_autoindex_users_2 ON users: 
index sqlite_autoindex_users_3 ON users: 
)schema";

// Each migration is stored under the name it is listed by, the names sort in the order they
// apply (the bookkeeping table and a file listing keep that order), and every file in the
// migration folder is one listed migration named after it.
TEST(Migrator, ListHasTheMigrationsInOrder) {
// Turns each entry of the migration list macro into its name as a string followed by a comma, so
// the expansion can stand inside the braces below. The trailing comma is allowed there.
#define VELKORA_LISTED_NAME(name) #name,
    const std::vector<std::string> listed{VELKORA_MIGRATIONS(VELKORA_LISTED_NAME)};
#undef VELKORA_LISTED_NAME
    const auto names = names_of(Migrator::migrations());
    EXPECT_EQ(names, listed);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "m20240101_000001_create_charge_points");
    // Strictly less also rules out duplicates. Date and number have a fixed width, so text order
    // matches numeric order: 000009 sorts before 000010, which unpadded numbers would not do.
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]) << names[i];

    // The source folder comes from the environment because the working directory of a test run can
    // vary; without it the test has to be started in the source root. A folder that does not exist
    // makes directory_iterator throw, which fails the test.
    const char* root = std::getenv("VELKORA_SOURCE_DIR");
    const std::filesystem::path folder =
        std::filesystem::path(root ? root : ".") / "src/infrastructure/database/migrator";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto file = entry.path().filename().string();
        // The prefix and extension pick out the migrations and leave aside headers and other
        // sources in the folder. The stem drops ".cpp", giving a text that can be compared with a
        // migration name.
        if (file.starts_with("m20") && entry.path().extension() == ".cpp") files.push_back(entry.path().stem().string());
    }
    // Directory iteration has no defined order, so the names are sorted to line up with the list,
    // which was shown above to be in ascending order.
    std::sort(files.begin(), files.end());
    // Works in both directions: a source file that was not added to the list fails, and so does a
    // listed migration whose file has another name.
    EXPECT_EQ(files, names);
}

TEST(Migrator, FreshFileGetsTheWholeSchemaAndOneRowPerMigration) {
    TempDir dir;
    const auto path = dir.file("fresh.db");
    auto db = testing::open_db(path);
    // Started after the file is opened, so messages from opening it do not end up among the lines
    // compared below.
    log::Capture capture;
    // Cut to whole seconds like the time stamps it is compared with. A finer value could lie after
    // the stamp of a migration applied within the same second.
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(Migrator::up_sync(db).has_value());

    // One opening line and two lines per migration, so a list of 25 gives 51. The comparison
    // covers the whole sequence, which means an additional message, a missing one or a changed
    // order fails the test.
    std::vector<std::string> expected_lines{"Applying all pending migrations"};
    for (const auto& name : names_of(Migrator::migrations())) {
        expected_lines.push_back(fmt::format("Applying migration '{}'", name));
        expected_lines.push_back(fmt::format("Migration '{}' has been applied", name));
    }
    std::vector<std::string> lines;
    for (const auto& r : capture.records()) lines.push_back(r.message);
    EXPECT_EQ(lines, expected_lines);

    auto names = names_of(Migrator::migrations());
    // recorded_versions returns its rows sorted by name, so the expected side is put in the same
    // order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(recorded_versions(path), names);
    db.close();

    SQLite::Database c(path, SQLite::OPEN_READONLY);
    // The smallest time stamp is enough: if that one is not before the start of the run, none of
    // the others is.
    EXPECT_GE(c.execAndGet("SELECT min(applied_at) FROM schema_migrations").getInt64(), before);
}

TEST(Migrator, ShippedMigrationsBuildWhatTheyAlwaysBuilt) {
    TempDir dir;
    const auto path = dir.file("shipped.db");
    auto db = testing::open_db(path);
    // Stops at kShipped, so a migration added later does not disturb the comparison with the
    // literal text.
    ASSERT_TRUE(Migrator::up_sync(db, first(kShipped)).has_value());
    db.close();
    // The match is exact to the byte, including the blank after the colon on the sqlite_autoindex
    // lines and the final line break. An editor that strips trailing blanks from this source would
    // break it.
    EXPECT_EQ(dump_schema(path), kShippedSchema);
}

// However old the file, the upgrade ends with the schema a fresh file gets.
TEST(Migrator, UpgradeFromEveryEarlierStepGivesTheFreshSchema) {
    const auto fresh = fresh_schema();
    const auto count = Migrator::migrations().size();
    // Starts at 0, where the first call gets an empty list, and ends one short of the full list,
    // which is what fresh_schema already covers. With n at count - 1 the second call has a single
    // migration left to apply.
    for (std::size_t n = 0; n < count; ++n) {
        // A new directory per step gives every upgrade an untouched file; reusing one would find
        // the migrations of the previous round already recorded.
        TempDir dir;
        const auto path = dir.file("step.db");
        auto db = testing::open_db(path);
        ASSERT_TRUE(Migrator::up_sync(db, first(n)).has_value()) << n;
        // The second call gets the complete list and has to work out from the recorded versions
        // which part is still pending.
        ASSERT_TRUE(Migrator::up_sync(db).has_value()) << n;
        db.close();
        EXPECT_EQ(dump_schema(path), fresh) << "upgraded after the first " << n << " migrations";
    }
}

TEST(Migrator, SeedsTheStandardTariff) {
    TempDir dir;
    const auto path = dir.file("tariff.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    db.close();

    SQLite::Database c(path, SQLite::OPEN_READONLY);
    // Checked before the row is read, because the query below has no WHERE or ORDER BY and relies
    // on there being exactly one row.
    EXPECT_EQ(c.execAndGet("SELECT count(*) FROM tariffs").getInt(), 1);
    // The two IS NULL columns come back as 1 when the tariff has no validity limits. typeof shows
    // how the flag is really stored, since SQLite gives a column declared boolean no type of its
    // own and would keep a text such as 'true' as text.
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
    // A fraction may be absent or have 3, 6 or 9 digits, and the offset is written as +00:00 and
    // not as Z. So 2024-01-01T00:00:00.123+00:00 passes, while a fraction of four digits does not.
    const std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    EXPECT_TRUE(std::regex_match(created, form)) << created;
    EXPECT_TRUE(std::regex_match(updated, form)) << updated;
    // Comparing as text gives the order in time even if the fractions differ in length, because
    // "+" sorts before "." and before the digits: 00:00:00+00:00 comes before 00:00:00.123+00:00.
    EXPECT_LE(created, updated);
    // The table exists but starts empty; the tariff is the seeded row, not a discount.
    EXPECT_EQ(c.execAndGet("SELECT count(*) FROM discounts").getInt(), 0);
}

TEST(Migrator, SecondRunAppliesNothing) {
    TempDir dir;
    const auto path = dir.file("again.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    const auto schema = dump_schema(path);

    // Starts after the first run, so the two lines expected below belong to the second run alone.
    log::Capture capture;
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    std::vector<std::string> lines;
    for (const auto& r : capture.records()) lines.push_back(r.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"Applying all pending migrations", "No pending migrations"}));
    EXPECT_EQ(dump_schema(path), schema);
    // The tariff is inserted by a migration, so a second row here would mean that a recorded
    // migration had run again.
    auto count = db.run_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM tariffs").getInt(); });
    // Compares the result object itself with 1, so a query that failed does not pass either.
    EXPECT_EQ(count, 1);
}

TEST(Migrator, OlderFileIsMigratedForward) {
    TempDir dir;
    const auto path = dir.file("older.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db, first(14)).has_value());
    // One recorded row per applied migration; the next run skips exactly these.
    EXPECT_EQ(recorded_versions(path).size(), 14u);

    log::Capture capture;
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    std::vector<std::string> applying;
    for (const auto& r : capture.records())
        if (r.message.starts_with("Applying migration ")) applying.push_back(r.message);
    std::vector<std::string> expected;
    // Dropping the 14 applied migrations leaves the 15th as the first one expected, in the order
    // of the list.
    for (const auto& name : names_of(Migrator::migrations()) | std::views::drop(14))
        expected.push_back(fmt::format("Applying migration '{}'", name));
    ASSERT_EQ(applying, expected);
    // The literal name fixes where the cut lies. The comparison above takes both the setup and the
    // expected names from the same list, so it would not notice an entry slipped in among the
    // first 14.
    EXPECT_EQ(applying.front(), "Applying migration 'm20240101_000015_add_pricing_to_connectors'");
    db.close();
    EXPECT_EQ(dump_schema(path), fresh_schema());
}

TEST(Migrator, ExistingRowsReceiveTheDefaultsOfAddedColumns) {
    TempDir dir;
    const auto path = dir.file("defaults.db");
    // The connector is stored while its table still lacks the pricing columns, which the 15th
    // migration adds. SQLite accepts an added NOT NULL column only with a default that is not
    // null, and existing rows then read that default.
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
    // In the order of the query: the status from the older table's own default, price 0, currency
    // UZS, energy 0, shift count 0, and a final 1 because last_shift_reset is null.
    EXPECT_EQ(*row, "Available 0 UZS 0 0 1");
}

TEST(Migrator, TwoActiveSessionsOnOneConnectorDoNotStopTheUpgrade) {
    TempDir dir;
    const auto path = dir.file("two_active.db");
    const std::string active =
        "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at, status) "
        "VALUES ('CP1', 1, 'T', 0, '2024-01-01T00:00:00+00:00', 'Active')";
    // The same insert runs twice and the ids are assigned by the table, giving two active sessions
    // on connector 1 of CP1. An upgrade that made the index on active sessions unique would stop
    // at these rows; the shipped idx_transactions_active is a plain index.
    auto db = older_file_with_station(path, 17, {active, active});
    auto result = Migrator::up_sync(db);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    auto stored = db.run_sync([](SQLite::Database& c) {
        return c.execAndGet("SELECT count(*) FROM transactions WHERE status = 'Active'").getInt();
    });
    // Both sessions are still active: the upgrade neither deletes nor closes one to settle the
    // clash.
    EXPECT_EQ(*stored, 2);
    // Sessions stored before the final-reading marker have not had theirs taken.
    auto unmarked = db.run_sync([](SQLite::Database& c) {
        // Rows where the added column held null would not match = FALSE, so a count of 2 also
        // shows that the default reached the existing rows.
        return c.execAndGet("SELECT count(*) FROM transactions WHERE final_reading_taken = FALSE").getInt();
    });
    EXPECT_EQ(*unmarked, 2);
    db.close();
    EXPECT_EQ(dump_schema(path), fresh_schema());
}

TEST(Migrator, RecordedVersionsMissingFromTheListFailBeforeAnythingRuns) {
    TempDir dir;
    const auto path = dir.file("future.db");
    auto db = testing::open_db(path);
    // Two migrations are really applied, which leaves the rest pending; a run that started on them
    // before checking the recorded versions would leave traces.
    ASSERT_TRUE(Migrator::up_sync(db, first(2)).has_value());
    ASSERT_TRUE(db.run_sync([](SQLite::Database& c) {
                      // Stands for a file last used by a newer release: versions are recorded that
                      // this list does not know. Two are inserted to show that the error names
                      // every one of them, joined by a line break.
                      c.exec("INSERT INTO schema_migrations VALUES ('m20990101_000001_future', 1)");
                      c.exec("INSERT INTO schema_migrations VALUES ('m20990101_000002_future', 2)");
                  }).has_value());
    auto result = Migrator::up_sync(db);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(),
              "Custom Error: Migration file of version 'm20990101_000001_future' is missing, this migration has "
              "been applied but its file is missing\nMigration file of version 'm20990101_000002_future' is "
              "missing, this migration has been applied but its file is missing");
    // The two applied versions and the two inserted here. A fifth row would mean that a pending
    // migration had run despite the error.
    EXPECT_EQ(recorded_versions(path).size(), 4u);
    // The transactions table is made by the third migration, the first one still pending, so its
    // absence shows that nothing was applied.
    auto tables = db.run_sync([](SQLite::Database& c) { return c.tableExists("transactions"); });
    EXPECT_FALSE(*tables);
}

// Two statements that succeed, then one that fails.
DbResult<void> failing_up(schema::SchemaManager& m) {
    using namespace schema;
    // The table is created with a column id, so adding id a second time is refused by SQLite as a
    // duplicate. By then the table and its index already exist inside the migration, and they are
    // what has to be undone.
    return m.execute({
        CreateTable("widgets").column(Column::integer("id").not_null().primary_key()),
        CreateIndex("idx_widgets_id").on("widgets", {"id"}),
        AlterTable::add_column("widgets", Column::integer("id")),
    });
}
// Succeeds without touching the schema. It fills the down step of the failing migration and later
// stands in as an up step that works.
DbResult<void> no_down(schema::SchemaManager&) { return {}; }

TEST(Migrator, FailingMigrationLeavesNothingHalfApplied) {
    TempDir dir;
    const auto path = dir.file("failing.db");
    auto db = testing::open_db(path);
    // The list is two real migrations, then the failing one, then a real one behind it. They apply
    // in list order and not by name: sorted, 000003 would run before 000099 and its table would be
    // found below.
    auto list = first(2);
    list.push_back(Migration{"m20240101_000099_failing", failing_up, no_down});
    list.push_back(migrations::m20240101_000003_create_transactions());

    auto result = Migrator::up_sync(db, list);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(),
              "Execution Error: error returned from database: (code: 1) duplicate column name: id");
    // SQLite's generic error code comes through to the caller along with the text, so code can
    // test the number instead of parsing the message.
    EXPECT_EQ(result.error().sqlite_code(), 1);
    // The two migrations before the failure stay applied and recorded, so a failed run takes back
    // the migration that failed and not the whole run.
    EXPECT_EQ(recorded_versions(path), (std::vector<std::string>{"m20240101_000001_create_charge_points",
                                                                 "m20240101_000002_create_connectors"}));
    // Looks for three names: the table and index made by the statements that had succeeded, and
    // the table of the migration behind the failing one. Zero means the first two were undone and
    // the last was not started.
    auto leftovers = db.run_sync([](SQLite::Database& c) {
        return c.execAndGet("SELECT count(*) FROM sqlite_master WHERE name IN ('widgets', 'idx_widgets_id', "
                            "'transactions')")
            .getInt();
    });
    EXPECT_EQ(*leftovers, 0);

    // Fixed, the same run goes through from the failed migration on.
    list[2] = Migration{"m20240101_000099_failing", no_down, no_down};
    ASSERT_TRUE(Migrator::up_sync(db, list).has_value());
    // Two versions from the failed run plus two applied now. Had the failed attempt been recorded,
    // it would have been skipped here, but the check of the versions above would already have
    // failed.
    EXPECT_EQ(recorded_versions(path).size(), 4u);
}

TEST(Migrator, DownStepsInReverseLeaveOnlyTheBookkeeping) {
    TempDir dir;
    const auto path = dir.file("down.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db).has_value());
    auto list = Migrator::migrations();
    // The down steps are called directly and not through the Migrator, so the rows in
    // schema_migrations stay although their tables are gone. A file in this state is not fit for
    // another upgrade; it serves for comparing the schema.
    auto result = db.run_in_transaction_sync([&](SQLite::Database& c) -> DbResult<void> {
        schema::SchemaManager m(c);
        // Last applied goes first, because later migrations build on tables of earlier ones, for
        // instance the foreign keys to charge_points. The first error ends the loop and is handed
        // to the check below.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (auto r = it->down(m); !r) return r;
        return {};
    });
    ASSERT_TRUE(result.has_value()) << result.error().message();
    db.close();
    // What remains is the bookkeeping table with its automatic index, and sqlite_sequence. SQLite
    // creates the latter for the first AUTOINCREMENT table and does not allow it to be dropped, so
    // no down step can remove it.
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
    // Declared after db, so it is destroyed before the database that its threads have been using.
    shared::Runtime runtime(2);
    // use_future turns the coroutine into a std::future, so a plain test can wait for it. The
    // migrations run on the runtime's executor while the test thread blocks in get, which also
    // rethrows an exception that escaped the coroutine.
    auto future = shared::asio::co_spawn(runtime.executor(), Migrator::up(db), shared::asio::use_future);
    auto result = future.get();
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // A count is enough here, since the names and the schema are covered by the tests of the
    // synchronous form.
    EXPECT_EQ(recorded_versions(path).size(), Migrator::migrations().size());
}

}  // namespace
}  // namespace velkora::infra::db
