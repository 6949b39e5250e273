#include "infrastructure/database/storage.hpp"

#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace velkora::infra::db::detail {

namespace {

const log::Logger kLog("db");

// Jobs per transaction: enough to carry any burst, small enough that one commit never holds
// the first caller back for long.
constexpr std::size_t kMaxGroup = 1024;

DbError sqlite_error(DbErrorKind kind, const SQLite::Exception& e) {
    if (e.getErrorCode() == -1) return {kind, e.what()};  // raised by the wrapper, not by SQLite
    return DbError::from_sqlite(kind, e.getExtendedErrorCode(), e.what());
}

// The error a job gets for a failure of the writer around it (BEGIN, COMMIT).
DbError writer_error(const WriteJob& job, const std::exception& e) {
    if (const auto* s = dynamic_cast<const SQLite::Exception*>(&e)) return sqlite_error(job.on_error(), *s);
    return DbError::custom(e.what());
}

bool is_batched(const WriteJob& job) { return job.mode() != WriteJob::Mode::alone; }

}  // namespace

Writer::Writer(Pool::Conn conn) : conn_(std::move(conn)) {
    sqlite3_set_authorizer(conn_.db->getHandle(), &Writer::authorize, this);
    thread_ = std::thread([this] { loop(); });
}

Writer::~Writer() {
    close();
    conn_.close();
}

int Writer::authorize(void* self, int action, const char*, const char*, const char*, const char*) {
    // A job's own BEGIN/COMMIT/ROLLBACK would end the group transaction under the other jobs.
    if (action == SQLITE_TRANSACTION && static_cast<Writer*>(self)->in_job_) return SQLITE_DENY;
    return SQLITE_OK;
}

bool Writer::submit(WriteJob& job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        queue_.push_back(&job);
    }
    wake_.notify_one();
    return true;
}

void Writer::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_one();
    std::call_once(joined_, [this] {
        if (!thread_.joinable()) return;
        if (on_writer_thread())
            thread_.detach();  // dropped by work completing on this thread: it ends by itself
        else
            thread_.join();
    });
}

bool Writer::is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void Writer::exec(const char* sql) {
    CurrentConnection current(*conn_.statements);
    prepare(*conn_.db, sql).exec();
}

void Writer::loop() {
    std::vector<WriteJob*> taken;
    std::vector<WriteJob*> group;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
            if (queue_.empty()) return;  // closed, and every queued job has run
            taken.swap(queue_);
        }
        // Arrival order: batched jobs group up to the next job that must run alone.
        for (std::size_t i = 0; i < taken.size();) {
            if (!is_batched(*taken[i])) {
                run_alone(*taken[i]);
                ++i;
                continue;
            }
            group.clear();
            while (i < taken.size() && is_batched(*taken[i]) && group.size() < kMaxGroup) group.push_back(taken[i++]);
            run_group(group);
        }
        taken.clear();
    }
}

bool Writer::execute(WriteJob& job, bool& work_ok) {
    CurrentConnection current(*conn_.statements);
    in_job_ = true;
    try {
        work_ok = job.execute(*conn_.db);
        in_job_ = false;
        return true;
    } catch (const SQLite::Exception& e) {
        in_job_ = false;
        job.fail(sqlite_error(job.on_error(), e));
    } catch (const std::exception& e) {
        in_job_ = false;
        job.fail(DbError::custom(e.what()));
    }
    work_ok = false;
    return false;
}

bool Writer::run_in_savepoint(WriteJob& job) {
    exec("SAVEPOINT job");
    bool work_ok = false;
    const bool returned = execute(job, work_ok);
    if (sqlite3_get_autocommit(conn_.db->getHandle())) return false;  // SQLite ended the transaction
    if (!returned || (!work_ok && job.mode() == WriteJob::Mode::all_or_nothing)) exec("ROLLBACK TO job");
    exec("RELEASE job");
    return true;
}

void Writer::run_group(std::vector<WriteJob*>& jobs) {
    // Each pass either commits every job left or finishes the one job whose failure made SQLite
    // roll the whole transaction back (an I/O error, a full disk); the jobs before it run again.
    while (!jobs.empty()) {
        std::size_t lost_at = jobs.size();
        try {
            exec("BEGIN IMMEDIATE");
            for (std::size_t k = 0; k < jobs.size(); ++k) {
                if (!run_in_savepoint(*jobs[k])) {
                    lost_at = k;
                    break;
                }
            }
            if (lost_at == jobs.size()) exec("COMMIT");
        } catch (const std::exception& e) {
            // BEGIN, a savepoint step or COMMIT failed: nothing of this group is stored.
            if (!sqlite3_get_autocommit(conn_.db->getHandle())) conn_.db->tryExec("ROLLBACK");
            kLog.with(log::Level::error, "Database write failed", {{"error", e.what()}, {"jobs", jobs.size()}});
            for (auto* job : jobs) job->fail(writer_error(*job, e));
            for (auto* job : jobs) job->complete();
            jobs.clear();
            return;
        }
        if (lost_at == jobs.size()) {
            for (auto* job : jobs) job->complete();
            jobs.clear();
            return;
        }
        WriteJob* failed = jobs[lost_at];
        jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(lost_at));
        failed->complete();
    }
}

void Writer::run_alone(WriteJob& job) {
    CurrentConnection current(*conn_.statements);
    try {
        job.execute(*conn_.db);
    } catch (const SQLite::Exception& e) {
        job.fail(sqlite_error(job.on_error(), e));
    } catch (const std::exception& e) {
        job.fail(DbError::custom(e.what()));
    }
    // Work that left a transaction open does not hand it to the next job.
    if (!sqlite3_get_autocommit(conn_.db->getHandle())) conn_.db->tryExec("ROLLBACK");
    job.complete();
}

Storage::Storage(Pool::Conn writer, SqliteTarget target, PoolSettings settings)
    : writer_(std::move(writer)),
      readers_(target, settings),
      reads_on_writer_(target.mode == SqliteTarget::Mode::memory) {}

Storage::~Storage() { close(); }

void Storage::close() {
    writer_.close();
    readers_.close();
}

void submit(Storage& storage, WriteJob& job) {
    if (storage.writer().on_writer_thread()) {
        // Work queued from inside other work would wait for itself.
        job.fail(DbError::custom("database work started from inside other database work"));
        job.complete();
        return;
    }
    if (!storage.writer().submit(job)) {
        job.fail(DbError::pool_closed());
        job.complete();
    }
}

DbResult<void> with_reader(Storage& storage, WorkRef work, DbErrorKind on_error) {
    if (storage.reads_on_writer()) {
        WorkJob<WorkRef> job(work, WriteJob::Mode::keep, on_error);
        submit(storage, job);
        job.wait();
        auto done = job.take();
        if (!done) return std::unexpected(std::move(done.error()));
        return {};
    }
    auto lease = storage.readers().acquire();
    if (!lease) return std::unexpected(std::move(lease.error()));
    CurrentConnection current(lease->statements());
    try {
        work(lease->db());
        return {};
    } catch (const SQLite::Exception& e) {
        return std::unexpected(sqlite_error(on_error, e));
    } catch (const std::exception& e) {
        return std::unexpected(DbError::custom(e.what()));
    }
}

shared::BlockingPool& read_workers(Storage& storage) { return storage.readers().workers(); }

}  // namespace velkora::infra::db::detail
