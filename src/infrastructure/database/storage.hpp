#pragma once
// The writer thread and the read pool behind DbConnection (internal to the database layer).
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/pool.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velkora::infra::db::detail {

// Owns the one writing connection and the thread that drives it. Jobs queue here; each wake
// of the thread runs every job waiting (up to a bound) in one transaction, each job in its own
// savepoint, commits once and then completes them all.
class Writer {
public:
    explicit Writer(Pool::Conn conn);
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
    Writer writer_;
    Pool readers_;
    bool reads_on_writer_;
};

}  // namespace velkora::infra::db::detail
