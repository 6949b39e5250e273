#pragma once
// The writer thread and the read pool behind DbConnection (internal to the database layer).
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/pool.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora::shared::metrics {
class Counter;
}

namespace velkora::infra::db::detail {

// Copies the WAL back into the database file on a connection and thread of its own, so no commit
// of the writer runs a checkpoint: PASSIVE when the writer reports the WAL past a size, RESTART
// when the writer asks for one (and waits for it between two transactions).
class Checkpointer {
public:
    Checkpointer(Pool::Conn conn, std::uint32_t passive_pages);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // After a commit: the WAL holds `pages` pages.
    void wal_grew(int pages);
    // Runs one RESTART checkpoint on the checkpointer thread and waits for it; false when it did
    // not complete (a reader kept the WAL past the busy timeout, or closed).
    bool restart_and_wait();
    // Ends the thread (a waiting restart_and_wait returns). Idempotent.
    void close();

private:
    void loop();
    bool checkpoint(bool restart);

    Pool::Conn conn_;
    const int passive_pages_;
    shared::metrics::Counter& passive_count_;
    shared::metrics::Counter& restart_count_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable restarted_;
    bool passive_due_ = false;
    std::uint64_t restarts_asked_ = 0;
    std::uint64_t restarts_done_ = 0;
    bool restart_ok_ = false;  // of the last restart done
    bool closed_ = false;
    std::once_flag joined_;
    std::thread thread_;
};

// Owns the one writing connection and the thread that drives it. Jobs queue here; each wake
// of the thread runs every job waiting (up to a bound) in one transaction, each job in its own
// savepoint, commits once and then completes them all.
class Writer {
public:
    // With a checkpointer the writer connection never checkpoints itself; `wal_limit_pages` is
    // the WAL size past which it waits for a RESTART before its next transaction.
    Writer(Pool::Conn conn, Checkpointer* checkpointer = nullptr, std::uint32_t wal_limit_pages = 0);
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
    // Before a transaction: a WAL past its limit is restarted first.
    void bound_wal();

    void loop();
    // Runs `jobs` (all of the batching modes) in one transaction and completes them.
    void run_group(std::vector<WriteJob*>& jobs);
    void run_alone(WriteJob& job);
    // Runs one job inside the open transaction; true when its savepoint was released.
    bool run_in_savepoint(WriteJob& job);
    // False when the work threw (the job then holds the error).
    bool execute(WriteJob& job, bool& work_ok);
    void exec(const char* sql);

    Pool::Conn conn_;
    bool in_job_ = false;  // the authorizer refuses transaction statements while set
    Checkpointer* checkpointer_;
    const int wal_limit_pages_;
    int wal_pages_ = 0;  // after the last commit
    // Pages past which the next restart is asked for: one more limit after a restart that failed,
    // so a reader that holds the WAL for long does not hold the writer at every commit.
    int restart_at_pages_;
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
    Storage(Pool::Conn writer, SqliteTarget target, PoolSettings settings);
    ~Storage();

    Writer& writer() { return writer_; }
    Pool& readers() { return readers_; }
    // An in-memory database has no second connection to read through: reads go to the writer.
    bool reads_on_writer() const { return reads_on_writer_; }
    void close();

private:
    std::unique_ptr<Checkpointer> checkpointer_;  // none for a database without a WAL
    Writer writer_;
    Pool readers_;
    bool reads_on_writer_;
};

}  // namespace velkora::infra::db::detail
