#include "db_test_support.hpp"
#include "infrastructure/database/statement.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <future>
#include <thread>
#include <vector>

namespace velkora::infra::db {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.emplace(testing::open_db(dir_.file("w.db")));
        ASSERT_TRUE(db_->run_sync([](SQLite::Database& c) { c.exec("CREATE TABLE t (v integer PRIMARY KEY)"); }));
    }

    std::vector<int> stored() {
        return db_
            ->read_sync([](SQLite::Database& c) {
                std::vector<int> out;
                auto st = prepare(c, "SELECT v FROM t ORDER BY v");
                while (st.step()) out.push_back(sqlite3_column_int(st.handle(), 0));
                return out;
            })
            .value();
    }

    // Holds the writer thread inside one job until the returned promise is set, so the jobs
    // queued meanwhile all run in the next group.
    std::future<DbResult<void>> hold_writer(std::promise<void>& release) {
        std::promise<void> inside;
        auto entered = inside.get_future();
        auto held = std::async(std::launch::async, [this, &release, inside = std::move(inside)]() mutable {
            return db_->run_sync([&](SQLite::Database&) {
                inside.set_value();
                release.get_future().wait();
            });
        });
        entered.wait();
        return held;
    }

    TempDir dir_;
    std::optional<DbConnection> db_;
};

TEST_F(WriterTest, OneFailingJobInAGroupUndoesOnlyItself) {
    std::promise<void> release;
    auto held = hold_writer(release);

    struct Case {
        int value;
        enum { ok, throws, returns_error, returns_error_all_or_nothing } how;
    };
    const std::vector<Case> cases{
        {1, Case::ok}, {2, Case::throws}, {3, Case::ok}, {4, Case::returns_error}, {5, Case::returns_error_all_or_nothing},
        {6, Case::ok},
    };
    std::vector<std::future<DbResult<void>>> jobs;
    for (const auto& c : cases) {
        jobs.push_back(std::async(std::launch::async, [this, c]() -> DbResult<void> {
            auto insert = [&](SQLite::Database& d) -> DbResult<void> {
                prepare(d, "INSERT INTO t (v) VALUES (?)").bind_all(c.value).exec();
                if (c.how == Case::throws) prepare(d, "INSERT INTO t (v) VALUES (?)").bind_all(c.value).exec();
                if (c.how == Case::returns_error || c.how == Case::returns_error_all_or_nothing)
                    return std::unexpected(DbError::custom("refused"));
                return {};
            };
            if (c.how == Case::returns_error_all_or_nothing) return db_->run_in_transaction_sync(insert);
            return db_->run_sync(insert, DbErrorKind::execution);
        }));
    }
    // Every job is queued behind the held one before it goes on.
    std::this_thread::sleep_for(100ms);
    release.set_value();
    ASSERT_TRUE(held.get());

    EXPECT_TRUE(jobs[0].get());
    auto thrown = jobs[1].get();
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message(),
              "Execution Error: error returned from database: (code: 1555) UNIQUE constraint failed: t.v");
    EXPECT_TRUE(jobs[2].get());
    EXPECT_EQ(jobs[3].get().error().message(), "Custom Error: refused");
    EXPECT_EQ(jobs[4].get().error().message(), "Custom Error: refused");
    EXPECT_TRUE(jobs[5].get());
    // The thrown job and the all-or-nothing job left nothing; `run` keeps what it wrote before
    // returning its own error.
    EXPECT_EQ(stored(), (std::vector<int>{1, 3, 4, 6}));
}

TEST_F(WriterTest, AReturnedCallerSeesItsWriteFromEveryConnection) {
    for (int v = 1; v <= 20; ++v) {
        ASSERT_TRUE(db_->run_sync([&](SQLite::Database& c) { prepare(c, "INSERT INTO t (v) VALUES (?)").bind_all(v).exec(); }));
        // Committed when run_sync returned: a read connection sees it at once.
        EXPECT_EQ(stored().size(), static_cast<std::size_t>(v));
    }
    auto sync = db_->run_sync([](SQLite::Database& c) { return c.execAndGet("PRAGMA synchronous").getInt(); });
    EXPECT_EQ(sync.value_or(0), 2);  // FULL
}

TEST_F(WriterTest, ReadConnectionsRefuseWrites) {
    auto written = db_->read_sync([](SQLite::Database& c) { c.exec("INSERT INTO t (v) VALUES (1)"); });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().sqlite_code(), SQLITE_READONLY);
    EXPECT_TRUE(stored().empty());
}

TEST_F(WriterTest, StatementsAreKeptPerConnectionAndReset) {
    auto same = db_->run_sync([](SQLite::Database& c) {
        sqlite3_stmt* first = nullptr;
        {
            auto st = prepare(c, "SELECT count(*) FROM t WHERE v > ?");
            st.bind_all(0);
            first = st.handle();
            st.step();
        }
        auto again = prepare(c, "SELECT count(*) FROM t WHERE v > ?");
        // The same statement, reset with no bindings left: NULL compares as unknown.
        EXPECT_FALSE(sqlite3_stmt_busy(again.handle()));
        EXPECT_EQ(sqlite3_bind_parameter_count(again.handle()), 1);
        // The same text while it is in use: a statement of its own.
        auto nested = prepare(c, "SELECT count(*) FROM t WHERE v > ?");
        return std::make_pair(first == again.handle(), nested.handle() != again.handle());
    });
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->first);
    EXPECT_TRUE(same->second);
}

TEST_F(WriterTest, SqliteKeepsNoMemoryStatistics) {
    ASSERT_TRUE(db_->run_sync([](SQLite::Database& c) { prepare(c, "INSERT INTO t (v) VALUES (1)").exec(); }));
    // With the statistics off SQLite counts nothing.
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

TEST_F(WriterTest, CloseRunsTheQueuedJobsAndRefusesLaterOnes) {
    std::promise<void> release;
    auto held = hold_writer(release);
    auto queued = std::async(std::launch::async, [this] {
        return db_->run_sync([](SQLite::Database& c) { prepare(c, "INSERT INTO t (v) VALUES (7)").exec(); });
    });
    std::this_thread::sleep_for(50ms);
    auto closing = std::async(std::launch::async, [this] { db_->close(); });
    std::this_thread::sleep_for(50ms);
    release.set_value();
    closing.get();
    EXPECT_TRUE(held.get());
    EXPECT_TRUE(queued.get());
    auto late = db_->run_sync([](SQLite::Database&) {});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "Failed to acquire connection from pool: Connection closed");
    auto reopened = testing::open_db(dir_.file("w.db"));
    auto count = reopened.read_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM t").getInt(); });
    EXPECT_EQ(count.value_or(0), 1);
}

}  // namespace
}  // namespace velkora::infra::db
