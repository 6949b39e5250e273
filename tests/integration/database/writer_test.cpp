#include "db_test_support.hpp"
#include "infrastructure/database/statement.hpp"
#include "shared/metrics/metrics.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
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

// The default VFS, counting the savepoint journals that went to a file of their own.
struct SubJournalProbe {
    static inline std::atomic<int> files{0};
    static inline sqlite3_vfs vfs{};

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
        if ((flags & SQLITE_OPEN_SUBJOURNAL) != 0) ++files;
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        return base->xOpen(base, name, file, flags, out);
    }

    static const char* name() { return testing::probe_vfs(vfs, "subjournal-probe", open); }
};

// A statement that may fail half-way (and a job run again in a savepoint after a failure in its
// group) journals each page it changes. One that changes two dozen pages (more than a session's
// stop does, with its indexes and running totals) keeps it in memory; one far larger still goes
// to a file, and both are stored.
TEST(WriterJournal, AJobOfTwoDozenPagesKeepsItsSavepointInMemory) {
    TempDir dir;
    auto opened = init_database(
        fmt::format("sqlite://{}?mode=rwc&vfs={}", dir.file("j.db"), SubJournalProbe::name()), testing::test_settings());
    ASSERT_TRUE(opened) << opened.error().message();
    auto& db = *opened;
    static constexpr int kRows = 1200;  // a page each
    ASSERT_TRUE(db.run_sync([](SQLite::Database& c) {
        c.exec("CREATE TABLE t (id integer PRIMARY KEY, body blob NOT NULL)");
        c.exec(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                           "INSERT INTO t SELECT i, randomblob(3500) FROM n",
                           kRows));
    }));
    // Pages that were in the file before the job are the ones its savepoint keeps.
    struct Case {
        int rows;
        int files;
    } const cases[] = {{1, 0}, {24, 0}, {kRows, 1}};
    for (const auto& c : cases) {
        SubJournalProbe::files = 0;
        auto wrote = db.run_sync([&](SQLite::Database& conn) {
            auto st = prepare(conn, "UPDATE t SET body = randomblob(3500) WHERE id <= ?");
            st.bind_all(c.rows);
            return st.exec();
        });
        ASSERT_TRUE(wrote) << wrote.error().message();
        EXPECT_EQ(*wrote, c.rows);
        EXPECT_EQ(SubJournalProbe::files.load(), c.files) << c.rows << " rows";
    }
    auto rows = db.read_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM t").getInt(); });
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, kRows);
}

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
    EXPECT_EQ(sync.value_or(0), 1);  // NORMAL: the WAL is synced before the caller returns
}

// The writer commits without syncing (synchronous NORMAL) and a thread of its own syncs the WAL
// before the callers are answered: one sync answers every transaction committed before it began,
// and never an answer without one. While a sync runs the writer keeps its transaction open for
// the jobs arriving meanwhile (a handful of callers never fill it to an early commit), so each
// commit is followed by exactly one sync.
TEST_F(WriterTest, CommitsAreAnsweredAfterASyncOfTheWalThatCoversThem) {
    auto synchronous = db_->run_sync([](SQLite::Database& c) { return c.execAndGet("PRAGMA synchronous").getInt(); });
    ASSERT_TRUE(synchronous);
    EXPECT_EQ(*synchronous, 1);  // NORMAL
    auto syncs = [] { return shared::metrics::Registry::global().counter_value("db_wal_syncs_total", {}); };
    auto commits = [] { return shared::metrics::Registry::global().counter_value("db_writer_commits_total", {}); };
    const double syncs_before = syncs();
    const double commits_before = commits();
    std::vector<std::future<void>> callers;
    for (int t = 0; t < 4; ++t)
        callers.push_back(std::async(std::launch::async, [&, t] {
            for (int k = t; k < 400; k += 4) {
                const double seen = syncs();
                ASSERT_TRUE(db_->run_sync([&](SQLite::Database& c) { prepare(c, "INSERT INTO t (v) VALUES (?)").bind_all(k).exec(); }));
                EXPECT_GT(syncs(), seen);  // answered only after a sync that ended after the call began
            }
        }));
    for (auto& c : callers) c.get();
    EXPECT_EQ(stored().size(), 400u);
    EXPECT_GE(syncs() - syncs_before, 1);
    EXPECT_EQ(syncs() - syncs_before, commits() - commits_before);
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

// The callers of one commit are resumed from the syncer's thread: each coroutine resumes once, on
// its own context's thread, with its own outcome and in the order it queued; a caller that blocks
// is woken beside them.
TEST_F(WriterTest, TheCallersOfACommitResumeOnTheirOwnContextsInTheOrderTheyQueued) {
    namespace asio = boost::asio;
    std::promise<void> release;
    auto held = hold_writer(release);

    constexpr int kContexts = 3;
    constexpr int kPerContext = 12;
    struct Context {
        asio::io_context io{1};
        std::thread::id thread;
        std::vector<int> resumed;  // on its thread alone
        bool elsewhere = false;
        // A coroutine waiting for the writer holds no work of its context: this keeps run() going.
        std::optional<asio::executor_work_guard<asio::io_context::executor_type>> busy{io.get_executor()};
    };
    std::array<Context, kContexts> contexts;
    std::vector<std::optional<DbResult<int>>> outcomes(kContexts * kPerContext);
    for (int c = 0; c < kContexts; ++c) {
        for (int k = 0; k < kPerContext; ++k) {
            const int v = c * kPerContext + k + 1;
            asio::co_spawn(
                contexts[c].io,
                [&, c, v]() -> asio::awaitable<void> {
                    // Every third one refused by its own work: the outcome is the job's own.
                    auto out = co_await db_->run([v](SQLite::Database& d) -> DbResult<int> {
                        if (v % 3 == 0) return std::unexpected(DbError::custom("refused " + std::to_string(v)));
                        prepare(d, "INSERT INTO t (v) VALUES (?)").bind_all(v).exec();
                        return v * 10;
                    });
                    auto& ctx = contexts[c];
                    if (std::this_thread::get_id() != ctx.thread) ctx.elsewhere = true;
                    ctx.resumed.push_back(v);
                    outcomes[v - 1] = std::move(out);
                    if (static_cast<int>(ctx.resumed.size()) == kPerContext) ctx.busy.reset();
                },
                asio::detached);
        }
    }
    // Each context runs its coroutines up to their writes in order; the writer is held, so all of
    // them (and the blocked caller) queue behind it for one group.
    std::vector<std::thread> threads;
    for (auto& ctx : contexts)
        threads.emplace_back([&ctx] {
            ctx.thread = std::this_thread::get_id();
            ctx.io.run();
        });
    auto blocked = std::async(std::launch::async, [this] {
        return db_->run_sync([](SQLite::Database& d) { prepare(d, "INSERT INTO t (v) VALUES (1000)").exec(); });
    });
    std::this_thread::sleep_for(100ms);
    release.set_value();
    ASSERT_TRUE(held.get());
    EXPECT_TRUE(blocked.get());
    for (auto& t : threads) t.join();  // each context's run ends once its last coroutine has resumed

    for (int c = 0; c < kContexts; ++c) {
        std::vector<int> expected;
        for (int k = 0; k < kPerContext; ++k) expected.push_back(c * kPerContext + k + 1);
        EXPECT_EQ(contexts[c].resumed, expected) << "context " << c;
        EXPECT_FALSE(contexts[c].elsewhere) << "context " << c;
    }
    std::vector<int> kept{1000};
    for (int v = 1; v <= kContexts * kPerContext; ++v) {
        ASSERT_TRUE(outcomes[v - 1].has_value()) << v;
        if (v % 3 == 0) {
            ASSERT_FALSE(*outcomes[v - 1]) << v;
            EXPECT_EQ(outcomes[v - 1]->error().message(), "Custom Error: refused " + std::to_string(v));
        } else {
            ASSERT_TRUE(*outcomes[v - 1]) << v;
            EXPECT_EQ(**outcomes[v - 1], v * 10);
            kept.push_back(v);
        }
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(stored(), kept);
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

TEST_F(WriterTest, ColumnsAreFoundByNameOnEveryRowAndAfterReuse) {
    auto found = db_->run_sync([](SQLite::Database& c) {
        prepare(c, "INSERT INTO t (v) VALUES (1), (2), (3)").exec();
        std::vector<std::vector<int>> passes;
        // A kept statement twice, then a one-off one (the same text while the first is lent out).
        for (int pass = 0; pass < 2; ++pass) {
            auto st = prepare(c, "SELECT v * 10 AS ten, v AS one, v AS one FROM t ORDER BY v");
            auto nested = prepare(c, "SELECT v * 10 AS ten, v AS one, v AS one FROM t ORDER BY v");
            std::vector<int> seen;
            for (auto* s : {&st, &nested}) {
                while (s->step()) {
                    seen.push_back(sqlite3_column_int(s->handle(), s->column_index("one")));
                    seen.push_back(sqlite3_column_int(s->handle(), s->column_index("ten")));
                    seen.push_back(s->column_index("one"));  // the first of a repeated name
                    seen.push_back(s->column_index("absent"));
                }
            }
            passes.push_back(std::move(seen));
        }
        return passes;
    });
    ASSERT_TRUE(found);
    const std::vector<int> rows{1, 10, 1, -1, 2, 20, 1, -1, 3, 30, 1, -1};
    std::vector<int> both = rows;
    both.insert(both.end(), rows.begin(), rows.end());
    EXPECT_EQ(found->at(0), both);
    EXPECT_EQ(found->at(1), both);
}

// The WAL of a real file under many small commits, with the checkpoint thresholds of each case.
class WalTest : public ::testing::Test {
protected:
    static constexpr std::uintmax_t kPage = 4096;
    static constexpr int kJobs = 400;

    DbConnection open(std::uint32_t checkpoint_pages, std::uint32_t limit_pages) {
        auto settings = testing::test_settings();
        settings.wal_checkpoint_pages = checkpoint_pages;
        settings.wal_limit_pages = limit_pages;
        auto db = testing::open_db(path_, settings);
        EXPECT_TRUE(db.run_sync([](SQLite::Database& c) { c.exec("CREATE TABLE b (v integer PRIMARY KEY, data blob)"); }));
        return db;
    }

    // Each job stores about three pages; four callers queue them at once, while a reader reads.
    // Returns the largest WAL file seen after a commit.
    std::uintmax_t write_all(const DbConnection& db) {
        std::atomic<std::uintmax_t> largest{0};
        std::atomic<bool> done{false};
        auto reader = std::async(std::launch::async, [&] {
            while (!done) (void)db.read_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM b").getInt(); });
        });
        std::vector<std::future<void>> callers;
        for (int t = 0; t < 4; ++t) {
            callers.push_back(std::async(std::launch::async, [&, t] {
                for (int k = t; k < kJobs; k += 4) {
                    EXPECT_TRUE(db.run_sync([&](SQLite::Database& c) {
                        prepare(c, "INSERT INTO b (v, data) VALUES (?, zeroblob(10000))").bind_all(k).exec();
                    }));
                    std::error_code ec;
                    const auto size = std::filesystem::file_size(path_ + "-wal", ec);
                    if (!ec) largest = std::max(largest.load(), size);
                }
            }));
        }
        for (auto& c : callers) c.get();
        done = true;
        reader.get();
        auto rows = db.read_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM b").getInt(); });
        EXPECT_EQ(rows.value_or(0), kJobs);
        return largest;
    }

    // The writer's own checkpoints between transactions, which let the WAL start over.
    static double restarts() {
        auto& metrics = shared::metrics::Registry::global();
        return metrics.counter_value("db_wal_checkpoints_total", {{"mode", "catch_up"}}) +
               metrics.counter_value("db_wal_checkpoints_total", {{"mode", "restart"}});
    }

    TempDir dir_;
    std::string path_ = dir_.file("wal.db");
};

TEST_F(WalTest, CommitsOfTheWriterNeverCheckpoint) {
    // No threshold is reached: were the writer to checkpoint on its own (SQLite does at 1000
    // pages), the rows would reach the database file.
    auto db = open(1u << 30, 1u << 30);
    std::error_code ec;
    const auto before = std::filesystem::file_size(path_, ec);
    ASSERT_FALSE(ec);
    const auto wal = write_all(db);
    EXPECT_GT(wal, 1000 * kPage);
    EXPECT_EQ(std::filesystem::file_size(path_), before);
}

TEST_F(WalTest, TheWalStaysBoundedUnderWrites) {
    // No growth asks for a checkpoint here: only the catch-up past the limit keeps the WAL small.
    const double restarts_before = restarts();
    auto db = open(1u << 30, 128);
    const auto wal = write_all(db);
    // The limit, plus what the transactions queued meanwhile add before the writer waits.
    EXPECT_LE(wal, 2 * 128 * (kPage + 24));
    EXPECT_GT(restarts(), restarts_before);
    db.close();
    // Everything written is in the file once it is closed.
    auto reopened = testing::open_db(path_);
    auto rows = reopened.read_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM b").getInt(); });
    EXPECT_EQ(rows.value_or(0), kJobs);
}

TEST_F(WalTest, AReaderHoldingTheWalCostsNoCatchUpPerCommitAndTheWalStartsOverAfterIt) {
    const double restarts_before = restarts();
    auto db = open(1u << 30, 64);
    // An open read transaction of another process: no catch-up can complete while it lasts.
    SQLite::Database reader(path_, SQLite::OPEN_READONLY);
    reader.exec("BEGIN");
    EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM b").getInt(), 0);
    constexpr int kCommits = 40;  // about four and a half pages each: past the limit after 15
    auto insert = [&](int k) {
        return db.run_sync([&](SQLite::Database& c) {
            prepare(c, "INSERT INTO b (v, data) VALUES (?, zeroblob(10000))").bind_all(k).exec();
        });
    };
    for (int k = 0; k < kCommits; ++k) ASSERT_TRUE(insert(k));
    EXPECT_LE(restarts() - restarts_before, 5);  // a catch-up per commit past the limit would be some 25
    reader.exec("COMMIT");
    // With the reader gone the WAL is copied and starts over: it holds fewer frames than the limit
    // again, though its file keeps its size.
    for (int k = kCommits; k < 4 * kCommits; ++k) ASSERT_TRUE(insert(k));
    EXPECT_GT(restarts() - restarts_before, 0);
    SQLite::Database other(path_, SQLite::OPEN_READWRITE);
    SQLite::Statement frames(other, "PRAGMA wal_checkpoint(PASSIVE)");
    ASSERT_TRUE(frames.executeStep());
    EXPECT_LT(frames.getColumn(1).getInt(), 2 * 64);
}

}  // namespace
}  // namespace velkora::infra::db
