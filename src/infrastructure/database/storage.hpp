#pragma once
// The writer thread and the read pool behind DbConnection (internal to the database layer).
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/file_guard.hpp"
#include "infrastructure/database/pool.hpp"
#include "infrastructure/database/write_health.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velkora::shared::metrics {
class Counter;
}

namespace velkora::infra::db::detail {

// Copies the WAL back into the database file on a connection and thread of its own, so no commit
// of the writer runs a checkpoint: a PASSIVE one each time the WAL has grown by a number of pages,
// or when the writer asks for one, each followed by a sync of the database file.
class Checkpointer {
public:
    Checkpointer(Pool::Conn conn, std::uint32_t passive_pages);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // After a commit (on the writer thread): the WAL holds `pages` pages.
    void wal_grew(int pages);
    // A checkpoint soon, whatever the growth; never waits.
    void ask();
    // The WAL frames that its checkpoints have copied into the database file so far (of the WAL
    // as it was then: the count means nothing once the WAL started over).
    int copied() const { return copied_.load(std::memory_order_relaxed); }
    // Ends the thread. Idempotent.
    void close();

private:
    void loop();
    void checkpoint();

    Pool::Conn conn_;
    const int passive_pages_;
    int asked_at_ = 0;  // the WAL's pages at the last growth that asked (writer thread only)
    int synced_copied_ = 0;  // the frames copied when the database file was last synced here
    std::atomic<int> copied_{0};
    shared::metrics::Counter& passive_count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool passive_due_ = false;
    bool closed_ = false;
    std::once_flag joined_;
    std::thread thread_;
};

// Makes the WAL durable on a thread of its own, so the writer goes on with its next transaction
// while the last one's sync runs. The writer commits with synchronous=NORMAL (a commit is written
// to the WAL, not synced) and hands the committed jobs here; each round takes every job handed
// over so far, runs one fdatasync of the WAL file and only then completes them. The sync began
// after their commits were written, so it covers them: no caller hears of a commit a power loss
// could undo.
class WalSyncer {
public:
    // None when the WAL file cannot be opened (the writer then keeps syncing each commit).
    static std::unique_ptr<WalSyncer> open(const std::string& wal_path, WriteHealth& health);
    WalSyncer(int fd, WriteHealth& health);
    ~WalSyncer();
    WalSyncer(const WalSyncer&) = delete;
    WalSyncer& operator=(const WalSyncer&) = delete;

    // The jobs of a committed transaction, completed after the next sync (failed when it fails).
    // `ticket` orders the commit among the writer's outcomes; `wrote`: it stored rows.
    void complete_after_sync(const std::vector<WriteJob*>& jobs, std::uint64_t ticket, bool wrote);
    // True from a hand-over until a round has synced everything handed over: a commit made
    // meanwhile waits for the next round anyway.
    bool busy() const { return busy_.load(std::memory_order_acquire); }
    // Called on the syncer's thread each time it runs out of work (set before the first job).
    void on_idle(std::function<void()> idle) { on_idle_ = std::move(idle); }
    // Syncs and completes what is handed over, then ends the thread; later jobs are synced and
    // completed on the caller's thread. Idempotent.
    void close();

private:
    void loop();
    // fdatasync of the WAL; the error text when it failed.
    std::optional<std::string> sync();
    struct Round {
        std::uint64_t ticket = 0;  // of the newest commit in it
        bool wrote = false;
    };
    void finish(const std::vector<WriteJob*>& jobs, const std::optional<std::string>& failure, Round round);

    int fd_;
    WriteHealth& health_;
    shared::metrics::Counter& syncs_count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<WriteJob*> pending_;
    Round pending_round_;
    std::atomic<bool> busy_{false};
    std::function<void()> on_idle_;
    bool closed_ = false;
    std::once_flag joined_;
    std::thread thread_;
};

// Owns the one writing connection and the thread that drives it. Jobs queue here and run in
// one transaction, committed once and then completed together. A job that fails is undone alone:
// the group is rolled back and its other jobs run again, each in a savepoint of its own.
// With a syncer the transaction stays open while the syncer is busy, taking the jobs that arrive
// meanwhile: they could not complete before its next round anyway, and one commit per round
// writes the pages they share to the WAL once instead of once per job (a sizeable transaction is
// committed early when the writer would otherwise wait).
class Writer {
public:
    // With a checkpointer the writer connection never checkpoints inside a commit; past
    // `wal_limit_pages` it catches up with the checkpointer between two transactions (see
    // bound_wal). With a syncer its jobs complete once the syncer has synced their commit.
    Writer(Pool::Conn conn, WriteHealth& health, Checkpointer* checkpointer = nullptr, WalSyncer* syncer = nullptr,
           std::uint32_t wal_limit_pages = 0);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // False once closed (the job is left untouched).
    bool submit(WriteJob& job);
    // Refuses new jobs, runs the ones queued and joins the thread. Idempotent.
    void close();
    bool is_closed() const;
    bool on_writer_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    static int authorize(void* self, int action, const char*, const char*, const char*, const char*);
    static int wal_committed(void* self, sqlite3*, const char*, int pages);
    // Before a transaction: a WAL past its limit gets the checkpointer's last frames copied, so the
    // next transaction starts it over; only when few are left (the writer waits briefly), unless
    // the WAL has grown half a limit further still (then it waits for the readers at 1.75 limits).
    void bound_wal();
    // Completes the jobs of a committed transaction (after the sync that covers it); `wrote`: it
    // stored rows.
    void committed(const std::vector<WriteJob*>& jobs, bool wrote);
    // `jobs` failed for `e`; true when it was a fault of the storage (the health then has it).
    bool note_failure(const std::exception& e, std::size_t jobs);
    // True once the database file is gone: nothing more is committed or told it is stored.
    bool file_gone() const { return health_.file_gone(); }
    // Fails the open transaction's jobs (rolled back) because the file is gone.
    void refuse_open();

    void loop();
    // True when a commit now would be synced at once (or there is no syncer to wait for).
    bool sync_free() const { return syncer_ == nullptr || !syncer_->busy(); }
    // Runs the job in the open transaction (opening one first).
    void run_batched(WriteJob& job);
    // Commits the open transaction and hands its jobs on; fails them all when it cannot.
    void commit_open();
    // Fails and completes the open transaction's jobs after `e` ended it.
    void abort_open(const std::exception& e);
    void run_alone(WriteJob& job);
    // What running one job in the open transaction left.
    enum class JobRun {
        ran,          // its work stays in the transaction (or was undone by its savepoint)
        needs_undo,   // it failed without a savepoint: only rolling the transaction back undoes it
        txn_ended,    // SQLite ended the transaction under it
    };
    // Runs one job inside the open transaction, in a savepoint of its own once a job of this group
    // needed undoing.
    JobRun run_job(WriteJob& job);
    // False when the work threw (the job then holds the error).
    bool execute(WriteJob& job, bool& work_ok);
    void exec(const char* sql);

    Pool::Conn conn_;
    WriteHealth& health_;
    bool in_job_ = false;  // the authorizer refuses transaction statements while set
    Checkpointer* checkpointer_;
    WalSyncer* syncer_;
    const int wal_limit_pages_;
    // Frames left to the writer's catch-up at most: what it copies itself takes a few ms.
    const int catch_up_pages_;
    int wal_pages_ = 0;  // after the last commit
    // Pages past which the next catch-up is tried: one more limit after one that could not copy
    // everything, so a reader that holds the WAL for long does not cost a try per commit.
    int catch_up_at_pages_;
    // The open transaction's jobs, in order, and how many of them ran in it (the rest run again
    // after SQLite rolled back the transaction under a failing one). Writer thread only.
    std::vector<WriteJob*> open_;
    std::size_t ran_ = 0;
    bool open_wrote_ = false;                          // a job of the open transaction kept rows it changed
    // Jobs run in savepoints until the group commits: set when one failed without a savepoint, so
    // a failing job costs its group one run again at most.
    bool guarded_ = false;
    std::chrono::steady_clock::time_point opened_at_;  // BEGIN of the open transaction
    shared::metrics::Counter& catch_up_count_;
    shared::metrics::Counter& restart_count_;
    shared::metrics::Counter& jobs_count_;
    shared::metrics::Counter& commits_count_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<WriteJob*> queue_;
    bool closed_ = false;
    std::once_flag joined_;
    std::thread thread_;
};

class Storage {
public:
    // `lock` is held until the storage is closed.
    Storage(Pool::Conn writer, SqliteTarget target, PoolSettings settings, DatabaseLock lock = {});
    ~Storage();

    Writer& writer() { return writer_; }
    Pool& readers() { return readers_; }
    // An in-memory database has no second connection to read through: reads go to the writer.
    bool reads_on_writer() const { return reads_on_writer_; }
    const WriteHealth& health() const { return health_; }
    WriteHealth& health() { return health_; }
    void close();

private:
    DatabaseLock lock_;  // released last
    std::vector<std::string> watch_paths_;
    WriteHealth health_;
    std::unique_ptr<Checkpointer> checkpointer_;  // none for a database without a WAL
    std::unique_ptr<WalSyncer> syncer_;           // none without a WAL file to sync
    Writer writer_;
    Pool readers_;
    bool reads_on_writer_;
    std::unique_ptr<FileWatch> watch_;
};

}  // namespace velkora::infra::db::detail
