// A database file as one pool's own, and its loss seen by the health: a second pool on the same
// file is refused; a table the file lost, at the start or while it runs, and files removed or
// replaced under the pool make the writes storage failures.
#include "db_test_support.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace velkora::infra::db {
namespace {

using testing::TempDir;

// Each test opens a pool on a file of its own in a temporary directory, disturbs the file or its
// schema from outside the pool, and compares three views of the loss: the result of a write,
// writes_failing() and the captured log. This helper hands a failed INSERT back as a DbResult, so
// the tests can read its message. Where the log is checked, the capture starts before the damage
// is done, so the first error record is caught as well.
DbResult<void> insert(const DbConnection& db, const char* table) {
    return db.run_sync([table](SQLite::Database& c) { c.exec(fmt::format("INSERT INTO {} DEFAULT VALUES", table)); });
}

// Polls within a generous bound: the files are looked at every half second.
bool holds_within_20s(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tried before the first sleep, so one that already holds returns at once,
    // and a slow one can overrun the bound by about one sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(DatabaseLock, ASecondPoolOnTheSameFileIsRefusedUntilTheFirstIsClosed) {
    TempDir dir;
    const auto path = dir.file("one.db");
    auto first = testing::open_db(path);

    // Both pools live in this one process, so the claim on the file must hold within a process
    // too; that is why the message names our own pid.
    auto second = init_database(testing::sqlite_url(path), testing::test_settings());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(),
              fmt::format("Connection Error: Database {} is in use by another server (pid {})", path, ::getpid()));
    // The first goes on as it was.
    ASSERT_TRUE(first.run_sync([](SQLite::Database& c) { c.exec("CREATE TABLE t (id integer PRIMARY KEY)"); }));
    EXPECT_TRUE(insert(first, "t"));
    EXPECT_FALSE(first.writes_failing());

    // Closing gives up the claim on the file. Without it the third open would be refused like the
    // second.
    first.close();
    auto third = init_database(testing::sqlite_url(path), testing::test_settings());
    ASSERT_TRUE(third) << third.error().message();
    third->close();
}

TEST(SchemaCheck, NamesEveryTableAndColumnTheMigratedFileLacks) {
    TempDir dir;
    const auto path = dir.file("schema.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(Migrator::up_sync(db));
    // The untouched schema passes first, so the failure below can only come from the two drops.
    ASSERT_TRUE(Migrator::check_schema_sync(db, Migrator::migrations()));

    ASSERT_TRUE(db.run_alone_sync([](SQLite::Database& c) {
        // With foreign keys on, SQLite deletes a table's rows before dropping it, and rows that
        // refer to them could make the drop fail. The setting belongs to the connection, so it is
        // put back afterwards.
        c.exec("PRAGMA foreign_keys = OFF");
        c.exec("DROP TABLE reservations");
        c.exec("ALTER TABLE transactions DROP COLUMN external_order_id");
        c.exec("PRAGMA foreign_keys = ON");
    }));
    auto checked = Migrator::check_schema_sync(db, Migrator::migrations());
    ASSERT_FALSE(checked);
    // One check reports both losses in a single message, and the exact comparison fixes their
    // order: the table, then the column.
    EXPECT_EQ(checked.error().message(),
              "Custom Error: The database lacks what the server reads: table reservations, "
              "column transactions.external_order_id");
    db.close();
}

TEST(StorageLost, ATableDroppedUnderThePoolMakesItsWritesStorageFailuresForTheRestOfTheRun) {
    TempDir dir;
    const auto path = dir.file("drop.db");
    auto db = testing::open_db(path);
    ASSERT_TRUE(db.run_sync([](SQLite::Database& c) {
        c.exec("CREATE TABLE kept (id integer PRIMARY KEY); CREATE TABLE dropped (id integer PRIMARY KEY)");
    }));
    ASSERT_TRUE(insert(db, "dropped"));
    log::Capture capture;
    {
        // A plain SQLite connection goes round the pool, and the block closes it before the pool
        // writes again.
        SQLite::Database other(path, SQLite::OPEN_READWRITE);
        other.exec("DROP TABLE dropped");
    }

    auto failed = insert(db, "dropped");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("no such table"), std::string::npos) << failed.error().message();
    EXPECT_TRUE(db.writes_failing());
    // Writes elsewhere go on, and the health stays failing: the table does not come back.
    ASSERT_TRUE(insert(db, "kept"));
    // A successful write to another table must not clear the state, as it might after a passing
    // failure.
    EXPECT_TRUE(db.writes_failing());
    auto read = db.read_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM dropped").getInt(); });
    EXPECT_FALSE(read);
    EXPECT_TRUE(capture.contains(log::Level::error, "Database schema lacks a table or column the server uses"));
    EXPECT_FALSE(capture.contains("Database writes succeed again"));
    db.close();
}

TEST(StorageLost, FilesRemovedOrReplacedUnderThePoolFailEveryWriteFromThenOn) {
    namespace fs = std::filesystem;
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> losses = {
        {"database removed", [](const std::string& p) { fs::remove(p); }},
        {"WAL removed", [](const std::string& p) { fs::remove(p + "-wal"); }},
        {"shared memory removed", [](const std::string& p) { fs::remove(p + "-shm"); }},
        {"database replaced",
         [](const std::string& p) {
             // The copy has the same bytes under the same path but is another file, so checking
             // that the path exists would miss the swap.
             fs::copy_file(p, p + ".copy");
             fs::rename(p + ".copy", p);
         }},
    };
    for (const auto& [name, lose] : losses) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto path = dir.file("gone.db");
        auto db = testing::open_db(path);
        ASSERT_TRUE(db.run_sync([](SQLite::Database& c) { c.exec("CREATE TABLE t (id integer PRIMARY KEY)"); }));
        ASSERT_TRUE(insert(db, "t"));
        log::Capture capture;

        lose(path);
        // On POSIX an open descriptor outlives the removal of its name, so a write straight after
        // the loss could still succeed. The test waits for the loss to be noticed before it
        // expects failures.
        EXPECT_TRUE(holds_within_20s([&] { return db.writes_failing(); }));
        for (int i = 0; i < 3; ++i) {
            auto failed = insert(db, "t");
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().message(),
                      "Custom Error: the database file was removed or replaced under the server");
        }
        EXPECT_TRUE(db.writes_failing());
        const auto records = capture.records();
        // Three refused writes leave one error record: the loss is logged once, not once per
        // write.
        EXPECT_EQ(std::ranges::count_if(records, [](const log::Record& r) { return r.level == log::Level::error; }), 1);
        EXPECT_TRUE(capture.contains(log::Level::error, "Database file is gone"));
        db.close();
    }
}

}  // namespace
}  // namespace velkora::infra::db
