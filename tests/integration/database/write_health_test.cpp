// The writer's account of failing writes, with SQLite refusing pages for real: the writing
// connection's max_page_count is lowered to the file's size, so a write that needs a new page
// fails with SQLITE_FULL while one that changes nothing still commits.
#include "infrastructure/database/write_health.hpp"
#include "db_test_support.hpp"
#include "shared/logging/log.hpp"
#include "shared/metrics/metrics.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace velkora::infra::db {
namespace {

using testing::TempDir;

// The registry is global to the process, so the counter may already hold failures from other
// tests; callers take a value first and compare differences.
double failures(const std::string& cause) {
    return shared::metrics::Registry::global().counter_value("db_write_failures_total", {{"cause", cause}});
}

// Matches the bare message only. Fields such as failed_writes=3 appear in a record's line(), so
// they don't affect the count.
std::size_t count(const log::Capture& capture, log::Level level, std::string_view message) {
    const auto records = capture.records();
    return static_cast<std::size_t>(
        std::ranges::count_if(records, [&](const log::Record& r) { return r.level == level && r.message == message; }));
}

class WriteHealthTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.emplace(testing::open_db(dir_.file("h.db")));
        ASSERT_TRUE(
            db_->run_sync([](SQLite::Database& c) { c.exec("CREATE TABLE t (v integer PRIMARY KEY, b blob)"); }));
        // Row 1 is stored before any page limit applies, so that a later insert(1) is refused by
        // the primary key.
        ASSERT_TRUE(insert(1));
    }

    DbResult<void> insert(int v) {
        return db_->run_sync([v](SQLite::Database& c) {
            // A 65536-byte blob plus its record header can't fit in one page even at SQLite's
            // largest page size, so a new row always needs extra pages and runs into the limit.
            SQLite::Statement st(c, "INSERT INTO t (v, b) VALUES (?, zeroblob(65536))");
            st.bind(1, v);
            st.exec();
        });
    }
    // The writer may grow the file by `pages` pages at most from now on.
    void allow_pages(int pages) {
        // max_page_count belongs to a connection, not to the file, so it has to be set through the
        // writer. With pages = 0 the limit equals the current size and the next new page is
        // refused.
        ASSERT_TRUE(db_->run_sync([pages](SQLite::Database& c) {
            const int now = c.execAndGet("PRAGMA page_count").getInt();
            c.exec("PRAGMA max_page_count = " + std::to_string(now + pages));
        }));
    }

    // Declared before db_ so that it is destroyed after it: the connection is gone before the
    // directory that holds its file.
    TempDir dir_;
    std::optional<DbConnection> db_;
};

TEST_F(WriteHealthTest, WritesFailingForAFullDatabaseAreCountedAndLoggedOnceUntilOneIsStored) {
    log::Capture capture;
    const double full_before = failures("full");
    const double other_before = failures("other");
    allow_pages(0);

    for (int v = 2; v <= 4; ++v) {
        auto failed = insert(v);
        ASSERT_FALSE(failed);
        // The low byte of an extended SQLite code is its primary code, so the mask accepts either
        // form.
        EXPECT_EQ(failed.error().sqlite_code().value_or(0) & 0xff, SQLITE_FULL) << failed.error().message();
        EXPECT_TRUE(db_->writes_failing());
    }
    EXPECT_EQ(failures("full") - full_before, 3);

    // Neither work that changes nothing nor a refused row says that writes work again.
    ASSERT_TRUE(db_->run_sync([](SQLite::Database& c) { c.exec("SELECT 1"); }));
    EXPECT_FALSE(insert(1));  // the primary key refuses it: no fault of the storage
    EXPECT_TRUE(db_->writes_failing());
    EXPECT_EQ(failures("other"), other_before);

    EXPECT_EQ(count(capture, log::Level::error, "Database writes are failing"), 1);
    EXPECT_EQ(count(capture, log::Level::info, "Database writes succeed again"), 0);

    allow_pages(1000);
    // Raising the limit ran as a job on the writer but stored nothing, so the failing state stays
    // until insert(5) commits.
    EXPECT_TRUE(db_->writes_failing());
    ASSERT_TRUE(insert(5));
    EXPECT_FALSE(db_->writes_failing());
    ASSERT_TRUE(insert(6));
    EXPECT_EQ(count(capture, log::Level::error, "Database writes are failing"), 1);
    // Asserted, because the iterator found for this message is dereferenced below.
    ASSERT_EQ(count(capture, log::Level::info, "Database writes succeed again"), 1);
    const auto records = capture.records();
    const auto again = std::ranges::find(records, "Database writes succeed again", &log::Record::message);
    // The three are rows 2, 3 and 4; the duplicate row 1 is not among them.
    EXPECT_EQ(again->line(), "Database writes succeed again failed_writes=3");
    const auto failing = std::ranges::find(records, "Database writes are failing", &log::Record::message);
    EXPECT_NE(failing->line().find("cause=full"), std::string::npos) << failing->line();

    const auto stored =
        db_->read_sync([](SQLite::Database& c) { return c.execAndGet("SELECT group_concat(v) FROM t").getString(); });
    EXPECT_EQ(stored.value(), "1,5,6");
}

TEST(WriteFault, SqliteCodesMapToTheirCause) {
    struct Case {
        int code;
        // Empty when the error comes from the statement or its data and says nothing about the
        // storage.
        std::optional<detail::WriteFault> fault;
    };
    using enum detail::WriteFault;
    // Extended codes are listed beside primary ones to show that both map alike:
    // SQLITE_IOERR_FSYNC is 1034, or 10 + 4 * 256, and its low byte 10 is SQLITE_IOERR.
    const Case cases[] = {
        {SQLITE_FULL, full},
        {SQLITE_IOERR, io},
        {SQLITE_IOERR_FSYNC, io},
        {SQLITE_IOERR_SHMSIZE, io},
        {SQLITE_BUSY, busy},
        {SQLITE_BUSY_SNAPSHOT, busy},
        {SQLITE_LOCKED, busy},
        {SQLITE_READONLY, other},
        {SQLITE_CORRUPT, other},
        {SQLITE_CANTOPEN, other},
        {SQLITE_NOMEM, other},
        {SQLITE_CONSTRAINT_UNIQUE, std::nullopt},
        {SQLITE_CONSTRAINT_FOREIGNKEY, std::nullopt},
        {SQLITE_ERROR, std::nullopt},
        {SQLITE_MISMATCH, std::nullopt},
        {SQLITE_TOOBIG, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::write_fault(c.code), c.fault) << c.code;
}

}  // namespace
}  // namespace velkora::infra::db
