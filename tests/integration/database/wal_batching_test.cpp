#include "db_test_support.hpp"
#include "infrastructure/database/wal_batching_vfs.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace velkora::infra::db {
namespace {

using testing::TempDir;

// Under the batching VFS: the default VFS, counting the writes that reach a WAL file and failing
// them once a byte budget is spent (a disk that fills up in the middle of a commit).
struct WalProbe {
    static inline int writes = 0;
    static inline long long budget = -1;  // bytes still allowed; -1: no limit
    static inline sqlite3_io_methods methods{};
    static inline int (*real_write)(sqlite3_file*, const void*, int, sqlite3_int64) = nullptr;
    static inline sqlite3_vfs vfs{};

    static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
        ++writes;
        if (budget >= 0) {
            if (budget < amount) return SQLITE_FULL;
            budget -= amount;
        }
        return real_write(file, data, amount, offset);
    }

    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        const int rc = base->xOpen(base, name, file, flags, out);
        if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) != 0) {
            methods = *file->pMethods;
            real_write = methods.xWrite;
            methods.xWrite = write;
            file->pMethods = &methods;
        }
        return rc;
    }

    static const char* name() { return testing::probe_vfs(vfs, "wal-probe", open); }
};

class WalBatchingTest : public ::testing::Test {
protected:
    void SetUp() override {
        WalProbe::writes = 0;
        WalProbe::budget = -1;
        const char* vfs = wal_batching_vfs(WalProbe::name());
        ASSERT_NE(vfs, nullptr);
        writer_.emplace(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, vfs);
        writer_->exec("PRAGMA journal_mode = WAL");
        writer_->exec("PRAGMA synchronous = NORMAL");
        writer_->exec("CREATE TABLE t (id integer PRIMARY KEY, body blob NOT NULL)");
        reader_.emplace(path_, SQLite::OPEN_READONLY);
    }

    void insert(int rows, int bytes = 1000) {
        SQLite::Statement st(*writer_, "INSERT INTO t (body) VALUES (randomblob(?))");
        for (int i = 0; i < rows; ++i) {
            st.bind(1, bytes);
            st.exec();
            st.reset();
        }
    }

    // Commits `rows` rows; the number of WAL writes the commit made.
    int commit_rows(int rows, int bytes = 1000) {
        SQLite::Transaction tx(*writer_);
        insert(rows, bytes);
        const int before = WalProbe::writes;
        tx.commit();
        return WalProbe::writes - before;
    }

    static long long count(SQLite::Database& db) { return db.execAndGet("SELECT count(*) FROM t").getInt64(); }

    // The file as a power cut right now would leave it (the page cache kept): opened anew, SQLite
    // rebuilds its view from the WAL's frames and their checksums.
    long long count_in_copy() {
        const auto copy = dir_.file("copy.db");
        std::filesystem::copy_file(path_, copy, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(path_ + "-wal", copy + "-wal", std::filesystem::copy_options::overwrite_existing);
        SQLite::Database db(copy, SQLite::OPEN_READWRITE);
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        return count(db);
    }

    TempDir dir_;
    std::string path_ = dir_.file("b.db");
    std::optional<SQLite::Database> writer_;
    std::optional<SQLite::Database> reader_;
};

TEST_F(WalBatchingTest, ACommitReachesTheFileInFewWritesAndIsReadAtOnce) {
    struct Case {
        int rows;
        int max_writes;  // each write carries up to 96 KiB of frames
    } const cases[] = {
        {1, 1},      // one page of the table, plus its root
        {20, 1},     // about 5 pages
        {300, 5},    // about 300 KiB
        {1500, 19},  // about 1.5 MiB: more than the buffer holds
    };
    long long total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const int writes = commit_rows(c.rows);
        total += c.rows;
        EXPECT_GE(writes, 1);
        EXPECT_LE(writes, c.max_writes);
        EXPECT_EQ(count(*reader_), total);
        EXPECT_EQ(count_in_copy(), total);
    }
}

TEST_F(WalBatchingTest, TheLargestPageSizeIsGatheredToo) {
    reader_.reset();
    writer_.reset();
    path_ = dir_.file("large.db");
    const char* vfs = wal_batching_vfs(WalProbe::name());
    writer_.emplace(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, vfs);
    writer_->exec("PRAGMA page_size = 65536");
    writer_->exec("PRAGMA journal_mode = WAL");
    writer_->exec("CREATE TABLE t (id integer PRIMARY KEY, body blob NOT NULL)");
    reader_.emplace(path_, SQLite::OPEN_READONLY);
    ASSERT_EQ(writer_->execAndGet("PRAGMA page_size").getInt(), 65536);
    // One page of 64 KiB and its frame header: one write of 96 KiB, never two per frame.
    EXPECT_EQ(commit_rows(20), 1);
    EXPECT_EQ(count(*reader_), 20);
    EXPECT_EQ(count_in_copy(), 20);
}

TEST_F(WalBatchingTest, PagesSpilledMidTransactionAreReadBackAndARollbackLeavesNothing) {
    // A cache of a few pages: the transaction writes frames to the WAL before its commit and reads
    // them back from there.
    writer_->exec("PRAGMA cache_size = 4");
    commit_rows(10);
    writer_->exec("BEGIN");
    insert(400);
    EXPECT_EQ(count(*writer_), 410);
    writer_->exec("ROLLBACK");
    EXPECT_EQ(count(*writer_), 10);
    EXPECT_EQ(count(*reader_), 10);
    EXPECT_EQ(count_in_copy(), 10);
    commit_rows(400);
    EXPECT_EQ(count(*reader_), 410);
    EXPECT_EQ(count_in_copy(), 410);
    EXPECT_EQ(writer_->execAndGet("PRAGMA integrity_check").getString(), "ok");
}

TEST_F(WalBatchingTest, AWriteThatFailsFailsTheCommitAndNothingOfItIsSeen) {
    commit_rows(5);
    struct Case {
        const char* name;
        int rows;
        long long budget;  // bytes the disk takes before it is full
    } const cases[] = {
        {"nothing written", 20, 0},
        {"the first part written, the rest not", 300, 100 * 1024},
    };
    long long total = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalProbe::budget = c.budget;
        try {
            commit_rows(c.rows);
            ADD_FAILURE() << "the commit was reported stored";
        } catch (const SQLite::Exception& e) {
            EXPECT_EQ(e.getErrorCode(), SQLITE_FULL) << e.what();
        }
        WalProbe::budget = -1;
        EXPECT_EQ(count(*reader_), total);
        EXPECT_EQ(count_in_copy(), total);
        // Space again: the next commit is stored whole.
        commit_rows(c.rows);
        total += c.rows;
        EXPECT_EQ(count(*reader_), total);
        EXPECT_EQ(count_in_copy(), total);
    }
}

// The file methods driven as SQLite drives a WAL file, with a page of 512 bytes.
TEST(WalBatchingFile, WritesLandInTheirOrderAndTheCommitFrameWritesWhatIsGathered) {
    constexpr int kPage = 512;
    TempDir dir;
    const auto db = dir.file("f.db");
    std::ofstream(db).close();  // the database file the WAL belongs to
    sqlite3_filename name = sqlite3_create_filename(db.c_str(), (db + "-journal").c_str(), (db + "-wal").c_str(), 0,
                                                    nullptr);
    sqlite3_vfs* vfs = sqlite3_vfs_find(wal_batching_vfs(WalProbe::name()));
    ASSERT_NE(vfs, nullptr);
    auto memory = std::make_unique<std::max_align_t[]>(vfs->szOsFile / sizeof(std::max_align_t) + 1);
    auto* file = reinterpret_cast<sqlite3_file*>(memory.get());
    ASSERT_EQ(vfs->xOpen(vfs, sqlite3_filename_wal(name), file,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_WAL, nullptr),
              SQLITE_OK);
    WalProbe::writes = 0;
    WalProbe::budget = -1;

    std::vector<unsigned char> expected;  // the file as the writes in their order leave it
    auto write = [&](std::vector<unsigned char> bytes, std::size_t offset) {
        ASSERT_EQ(file->pMethods->xWrite(file, bytes.data(), static_cast<int>(bytes.size()),
                                         static_cast<sqlite3_int64>(offset)),
                  SQLITE_OK);
        if (expected.size() < offset + bytes.size()) expected.resize(offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    auto frame_header = [](bool commit) {
        std::vector<unsigned char> h(24, 0);
        h[3] = 7;  // the page number
        if (commit) h[7] = 1;  // the database's size after the commit
        return h;
    };
    auto page = [](unsigned char fill) { return std::vector<unsigned char>(kPage, fill); };
    auto on_disk = [&] {
        std::ifstream in(db + "-wal", std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::size_t frame = 24 + kPage;

    std::vector<unsigned char> wal_header(32, 0);
    wal_header[10] = kPage >> 8;  // page size, big-endian at bytes 8-11
    write(wal_header, 0);
    write(frame_header(false), 32);
    write(page(0xa1), 32 + 24);
    EXPECT_EQ(WalProbe::writes, 0);  // gathered
    EXPECT_TRUE(on_disk().empty());

    // A page rewritten in place: what is gathered goes first, then the page, as it comes.
    write(page(0xb2), 32 + 24);
    EXPECT_EQ(WalProbe::writes, 2);
    EXPECT_EQ(on_disk(), expected);

    // The commit frame: gathered until its page is whole, then written in one call.
    write(frame_header(false), 32 + frame);
    write(page(0xc3), 32 + frame + 24);
    write(frame_header(true), 32 + 2 * frame);
    EXPECT_EQ(WalProbe::writes, 2);
    write(page(0xd4), 32 + 2 * frame + 24);
    EXPECT_EQ(WalProbe::writes, 3);
    EXPECT_EQ(on_disk(), expected);

    // A size asked for sees every byte written so far.
    write(frame_header(false), 32 + 3 * frame);
    sqlite3_int64 size = 0;
    ASSERT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
    EXPECT_EQ(static_cast<std::size_t>(size), expected.size());
    EXPECT_EQ(WalProbe::writes, 4);
    EXPECT_EQ(on_disk(), expected);

    EXPECT_EQ(file->pMethods->xClose(file), SQLITE_OK);
    sqlite3_free_filename(name);
}

TEST(WalBatchingVfs, NamesNoVfsOverOneSqliteDoesNotKnow) {
    EXPECT_EQ(wal_batching_vfs("no-such-vfs"), nullptr);
    EXPECT_NE(wal_batching_vfs(nullptr), nullptr);
    EXPECT_STREQ(wal_batching_vfs(""), wal_batching_vfs(nullptr));
}

}  // namespace
}  // namespace velkora::infra::db
