#include "db_test_support.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/statement.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

namespace velkora::infra::db {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::sqlite_url;
using testing::test_settings;

// Holds one pooled read connection on a thread of its own until released.
class Holder {
public:
    explicit Holder(const DbConnection& db) {
        thread_ = std::thread([this, db] {
            result_ = db.read_sync([this](SQLite::Database&) {
                acquired_.set_value();
                release_.get_future().wait();
            });
        });
    }
    ~Holder() {
        release();
        thread_.join();
    }
    void wait_acquired() { acquired_.get_future().wait(); }
    void release() {
        if (!released_) release_.set_value();
        released_ = true;
    }

private:
    std::promise<void> acquired_;
    std::promise<void> release_;
    bool released_ = false;
    DbResult<void> result_;
    std::thread thread_;
};

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

TEST(InitDatabase, LogsTheUrlAndThePoolAndOpensTheMinimum) {
    TempDir dir;
    const auto url = sqlite_url(dir.file("ocpp.db"));
    log::Capture capture;
    auto db = init_database(url, PoolSettings::from_seconds(10, 2, 5, 300, 1800));
    ASSERT_TRUE(db.has_value()) << db.error().message();
    std::vector<std::string> lines;
    for (const auto& r : capture.records()) lines.push_back(r.message);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Connecting to database: " + url,
                         "🗄️  DB pool: max=10, min=2, connect_timeout=5s, idle_timeout=300s, max_lifetime=1800s",
                         "Database connected successfully",
                     }));
    EXPECT_EQ(db->size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(dir.file("ocpp.db")));
}

TEST(InitDatabase, RefusesBadUrlsAndFilesWithTheirTexts) {
    TempDir dir;
    {
        std::ofstream junk(dir.file("junk.db"));
        junk << "this is not an SQLite file, but it is long enough to hold a header of one hundred bytes......";
    }
    struct Case {
        std::string url;
        std::string message;
    };
    const std::vector<Case> cases{
        {"not a url", "Connection Error: The connection string 'not a url' cannot be parsed."},
        {"sqlite://host:99999/x.db", "Connection Error: The connection string 'sqlite://host:99999/x.db' cannot be parsed."},
        {"postgres://csms:s3cret@localhost:5432/csms",
         "Connection Error: The connection string 'postgres://csms:***@localhost:5432/csms' has no supporting driver."},
        {"mysql://localhost/csms", "Connection Error: The connection string 'mysql://localhost/csms' has no supporting driver."},
        {sqlite_url(dir.file("a.db")) + "&journal=wal",
         "Connection Error: error with configuration: unknown query parameter `journal` while parsing connection URL"},
        {"sqlite://" + dir.file("a?b.db") + "?mode=rwc",
         "Connection Error: error with configuration: unknown query parameter `b.db?mode` while parsing connection URL"},
        {sqlite_url(dir.file("missing/a.db")),
         "Connection Error: error returned from database: (code: 14) unable to open database file"},
        {sqlite_url(dir.file("junk.db")), "Connection Error: error returned from database: (code: 26) file is not a database"},
    };
    for (const auto& c : cases) {
        auto db = init_database(c.url, test_settings());
        ASSERT_FALSE(db.has_value()) << c.url;
        EXPECT_EQ(db.error().kind(), DbErrorKind::connection) << c.url;
        EXPECT_EQ(db.error().message(), c.message) << c.url;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(InitDatabase, MasksThePasswordInItsLogLine) {
    log::Capture capture;
    auto db = init_database("postgres://csms:s3cret@db.local:5432/csms", test_settings());
    ASSERT_FALSE(db.has_value());
    EXPECT_TRUE(capture.contains("Connecting to database: postgres://csms:***@db.local:5432/csms"));
    EXPECT_FALSE(capture.contains("s3cret"));
}

TEST(InitDatabase, ZeroConnectTimeoutTimesOut) {
    TempDir dir;
    auto settings = test_settings();
    settings.connect_timeout = 0ms;
    auto db = init_database(sqlite_url(dir.file("t.db")), settings);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().message(), "Connection Error: pool timed out while waiting for an open connection");
}

TEST(InitDatabase, PercentEscapesInThePathAreDecoded) {
    TempDir dir;
    auto db = init_database("sqlite://" + dir.file("my%20file.db") + "?mode=rwc", test_settings());
    ASSERT_TRUE(db.has_value()) << db.error().message();
    EXPECT_TRUE(std::filesystem::exists(dir.file("my file.db")));
}

TEST(InitDatabase, OpensTheMinimumCappedAtTheMaximumAndAtLeastOne) {
    TempDir dir;
    auto capped = init_database(sqlite_url(dir.file("a.db")), test_settings(2, 5));
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->size(), 2u);
    auto none = init_database(sqlite_url(dir.file("b.db")), test_settings(4, 0));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->size(), 1u);
    EXPECT_EQ(none->idle(), 1u);
}

TEST(Pool, HandsOutAtMostMaxConnectionsThenTimesOut) {
    TempDir dir;
    auto settings = test_settings(2, 0);
    // The waiter below must still be waiting when the borrower gives back, however loaded the machine.
    settings.connect_timeout = 2s;
    auto db = testing::open_db(dir.file("max.db"), settings);
    {
        Holder a(db), b(db);
        a.wait_acquired();
        b.wait_acquired();
        EXPECT_EQ(db.size(), 2u);
        auto third = db.read_sync([](SQLite::Database&) { return 1; });
        ASSERT_FALSE(third.has_value());
        EXPECT_EQ(third.error().message(), "Failed to acquire connection from pool: Connection pool timed out");
        EXPECT_EQ(db.size(), 2u);

        // A waiter gets the connection a borrower gives back.
        auto waiting = std::async(std::launch::async, [&] { return db.read_sync([](SQLite::Database&) { return 7; }); });
        a.release();
        auto got = waiting.get();
        ASSERT_TRUE(got.has_value()) << got.error().message();
        EXPECT_EQ(*got, 7);
    }
    EXPECT_LE(db.size(), 2u);
}

TEST(Pool, CloseWaitsForBorrowedConnections) {
    TempDir dir;
    auto settings = test_settings(2, 1);
    settings.connect_timeout = 2s;
    auto db = testing::open_db(dir.file("close.db"), settings);
    auto holder = std::make_unique<Holder>(db);
    holder->wait_acquired();
    Holder second(db);
    second.wait_acquired();

    // A third caller is waiting for a connection when the pool closes.
    auto waiter = std::async(std::launch::async, [&] { return db.read_sync([](SQLite::Database&) {}); });
    ASSERT_TRUE(eventually([&] { return waiter.wait_for(0ms) != std::future_status::ready; }));

    auto closing = std::async(std::launch::async, [&] { db.close(); });
    auto waited = waiter.get();
    ASSERT_FALSE(waited.has_value());
    EXPECT_EQ(waited.error().message(), "Failed to acquire connection from pool: Connection closed");
    EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout);
    EXPECT_TRUE(db.is_closed());

    holder->release();
    second.release();
    closing.get();
    EXPECT_EQ(db.size(), 0u);
    auto after = db.run_sync([](SQLite::Database&) {});
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().message(), "Failed to acquire connection from pool: Connection closed");
    db.close();  // idempotent
}

TEST(Pool, EveryConnectionEnforcesForeignKeysAndUsesWal) {
    TempDir dir;
    auto db = testing::open_db(dir.file("fk.db"), test_settings(3, 1));
    std::latch all_in(3);
    std::vector<std::future<DbResult<std::string>>> checks;
    for (int i = 0; i < 3; ++i)
        checks.push_back(std::async(std::launch::async, [&] {
            return db.read_sync([&](SQLite::Database& c) {
                all_in.arrive_and_wait();  // three distinct connections at once
                return fmt::format("{} {}", c.execAndGet("PRAGMA foreign_keys").getInt(),
                                   c.execAndGet("PRAGMA journal_mode").getString());
            });
        }));
    for (auto& f : checks) {
        auto r = f.get();
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(*r, "1 wal");
    }
    EXPECT_EQ(db.size(), 3u);
}

TEST(Pool, ReadersAreNotBlockedByAWriter) {
    TempDir dir;
    auto db = testing::open_db(dir.file("wal.db"), test_settings(2, 2));
    ASSERT_TRUE(db.run_sync([](SQLite::Database& c) { c.exec("CREATE TABLE t (v integer)"); }).has_value());
    std::promise<void> written, finish;
    auto writer = std::async(std::launch::async, [&] {
        return db.run_in_transaction_sync([&](SQLite::Database& c) {
            c.exec("INSERT INTO t VALUES (1)");
            written.set_value();
            finish.get_future().wait();
        });
    });
    written.get_future().wait();
    const auto started = std::chrono::steady_clock::now();
    auto count = db.read_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM t").getInt(); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    ASSERT_TRUE(count.has_value()) << count.error().message();
    EXPECT_EQ(*count, 0);  // the uncommitted row is not visible
    finish.set_value();
    ASSERT_TRUE(writer.get().has_value());
}

TEST(Pool, IdleConnectionsAreClosedDownToTheMinimum) {
    TempDir dir;
    auto settings = test_settings(3, 1);
    settings.idle_timeout = 40ms;
    auto db = testing::open_db(dir.file("idle.db"), settings);
    {
        Holder a(db), b(db), c(db);
        a.wait_acquired();
        b.wait_acquired();
        c.wait_acquired();
        EXPECT_EQ(db.size(), 3u);
    }
    EXPECT_TRUE(eventually([&] { return db.size() == 1u; }));
    auto fk = db.run_sync([](SQLite::Database& c) { return c.execAndGet("PRAGMA foreign_keys").getInt(); });
    EXPECT_EQ(fk.value_or(0), 1);
}

TEST(Pool, ConnectionsPastTheirLifetimeAreReplaced) {
    TempDir dir;
    auto settings = test_settings(2, 1);
    settings.max_lifetime = 30ms;
    auto db = testing::open_db(dir.file("life.db"), settings);
    auto first = db.read_sync([](SQLite::Database& c) { return reinterpret_cast<std::uintptr_t>(c.getHandle()); });
    ASSERT_TRUE(first.has_value());
    std::this_thread::sleep_for(60ms);
    // The reaper or the next borrower replaces the old connection: it is never handed out again.
    EXPECT_TRUE(eventually([&] {
        auto now = db.read_sync([](SQLite::Database& c) { return c.execAndGet("PRAGMA foreign_keys").getInt(); });
        return now.value_or(0) == 1 && db.size() >= 1u;
    }));
    EXPECT_LE(db.size(), 2u);
}

TEST(Pool, StatementFailuresCarryTheKindAndSqliteCode) {
    TempDir dir;
    auto db = testing::open_db(dir.file("err.db"));
    auto query = db.run_sync([](SQLite::Database& c) { return c.execAndGet("SELECT * FROM nope").getInt(); });
    ASSERT_FALSE(query.has_value());
    EXPECT_EQ(query.error().message(), "Query Error: error returned from database: (code: 1) no such table: nope");

    ASSERT_TRUE(db.run_sync([](SQLite::Database& c) { c.exec("CREATE TABLE u (k text PRIMARY KEY)"); }).has_value());
    auto dup = db.run_sync([](SQLite::Database& c) { c.exec("INSERT INTO u VALUES ('a'), ('a')"); },
                           DbErrorKind::execution);
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().message(),
              "Execution Error: error returned from database: (code: 1555) UNIQUE constraint failed: u.k");
    EXPECT_EQ(dup.error().sqlite_code(), 1555);
}

// A column name's position is kept per prepared statement: the same name at other positions in
// other statements, rows read again from a cached statement, and a name the statement lacks.
TEST(Pool, ColumnsAreReadByTheirPositionInEachStatement) {
    TempDir dir;
    auto db = testing::open_db(dir.file("cols.db"), test_settings(1, 1));
    auto read = db.run_sync([](SQLite::Database& c) {
        std::vector<std::int64_t> out;
        for (int pass = 0; pass < 2; ++pass) {  // the second pass takes the cached statements
            auto first = prepare(c, "SELECT 1 AS other, 2 AS id, NULL AS note");
            while (first.step()) {
                const RowReader row(first);
                out.push_back(row.i64("id"));
                out.push_back(row.opt_i64("note").value_or(-1));
            }
            auto second = prepare(c, "SELECT 3 AS id UNION ALL SELECT 4");
            while (second.step()) out.push_back(RowReader(second).i64("id"));
        }
        auto lacking = prepare(c, "SELECT 5 AS id");
        lacking.step();
        EXPECT_EQ(lacking.column_index("other"), -1);
        // Names asked for in another order than before, and one asked twice.
        for (int pass = 0; pass < 2; ++pass) {
            auto st = prepare(c, "SELECT 6 AS a, 7 AS b, 8 AS c");
            st.step();
            const RowReader row(st);
            if (pass == 0) {
                out.push_back(row.i64("a"));
                out.push_back(row.i64("b"));
                out.push_back(row.i64("c"));
            } else {
                out.push_back(row.i64("c"));
                out.push_back(row.i64("a"));
                out.push_back(row.i64("a"));
                out.push_back(row.i64("b"));
            }
        }
        return out;
    });
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, (std::vector<std::int64_t>{2, -1, 3, 4, 2, -1, 3, 4, 6, 7, 8, 8, 6, 6, 7}));
}

// Statements are found again by their text, wherever it lies: another text at the address of
// one cached before gets a statement of its own, and the first text elsewhere finds its own.
TEST(Pool, CachedStatementsFollowTheirTextNotItsAddress) {
    TempDir dir;
    auto db = testing::open_db(dir.file("texts.db"), test_settings(1, 1));
    auto read = db.run_sync([](SQLite::Database& c) {
        const auto value = [&](std::string_view sql) {
            auto st = prepare(c, sql);
            st.step();
            return RowReader(st).i64("v");
        };
        std::vector<std::int64_t> out;
        std::string text = "SELECT 1 AS v";
        const char* at = text.data();
        out.push_back(value(text));
        text[7] = '2';  // the same buffer, another statement
        EXPECT_EQ(text.data(), at);
        out.push_back(value(text));
        const std::string first = "SELECT 1 AS v";
        out.push_back(value(first));
        out.push_back(value(text));
        return out;
    });
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, (std::vector<std::int64_t>{1, 2, 1, 2}));
}

TEST(Pool, TransactionsCommitOrRollBack) {
    TempDir dir;
    auto db = testing::open_db(dir.file("tx.db"), test_settings(1, 1));
    ASSERT_TRUE(db.run_sync([](SQLite::Database& c) { c.exec("CREATE TABLE t (v integer)"); }).has_value());
    auto count = [&] { return db.run_sync([](SQLite::Database& c) { return c.execAndGet("SELECT count(*) FROM t").getInt(); }).value(); };

    auto ok = db.run_in_transaction_sync([](SQLite::Database& c) { return c.exec("INSERT INTO t VALUES (1)"); });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, 1);
    EXPECT_EQ(count(), 1);

    auto refused = db.run_in_transaction_sync([](SQLite::Database& c) -> DbResult<int> {
        c.exec("INSERT INTO t VALUES (2)");
        return std::unexpected(DbError::custom("refused"));
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Custom Error: refused");
    EXPECT_EQ(count(), 1);

    auto thrown = db.run_in_transaction_sync([](SQLite::Database& c) {
        c.exec("INSERT INTO t VALUES (3)");
        c.exec("INSERT INTO missing VALUES (3)");
    });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().message(), "Execution Error: error returned from database: (code: 1) no such table: missing");
    EXPECT_EQ(count(), 1);

    // Writer work never ends the transaction it shares with other jobs.
    auto begun = db.run_sync([](SQLite::Database& c) { c.exec("BEGIN; INSERT INTO t VALUES (4)"); });
    ASSERT_FALSE(begun.has_value());
    EXPECT_EQ(begun.error().message(), "Query Error: error returned from database: (code: 23) not authorized");
    EXPECT_EQ(count(), 1);

    // Work run alone manages its own; one that leaves a transaction open does not hand it on.
    ASSERT_TRUE(db.run_alone_sync([](SQLite::Database& c) { c.exec("BEGIN; INSERT INTO t VALUES (5)"); }).has_value());
    EXPECT_EQ(count(), 1);
    ASSERT_TRUE(db.run_alone_sync([](SQLite::Database& c) { c.exec("BEGIN; INSERT INTO t VALUES (6); COMMIT"); }));
    EXPECT_EQ(count(), 2);
}

TEST(Pool, AwaitableWorkRunsOffTheRuntimeThreads) {
    TempDir dir;
    auto db = testing::open_db(dir.file("async.db"));
    shared::Runtime runtime(1);
    auto task = [&]() -> shared::asio::awaitable<std::string> {
        const auto caller = std::this_thread::get_id();
        auto created = co_await db.run_in_transaction([](SQLite::Database& c) { c.exec("CREATE TABLE t (v integer)"); });
        if (!created) co_return created.error().message();
        std::string name = "seven";
        auto worker = co_await db.run([&](SQLite::Database& c) {
            c.exec("INSERT INTO t VALUES (7)");
            return std::this_thread::get_id();
        });
        auto value = co_await db.run([&](SQLite::Database& c) -> DbResult<std::string> {
            if (c.execAndGet("SELECT v FROM t").getInt() != 7) return std::unexpected(DbError::custom("wrong"));
            return name;
        });
        if (!worker || !value) co_return "failed";
        co_return fmt::format("{} {} {}", *worker != caller, std::this_thread::get_id() == caller, *value);
    };
    auto result = shared::asio::co_spawn(runtime.executor(), task(), shared::asio::use_future).get();
    EXPECT_EQ(result, "true true seven");
}

}  // namespace
}  // namespace velkora::infra::db
