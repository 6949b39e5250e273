#include "infrastructure/database/storage.hpp"

#include "shared/logging/log.hpp"
#include "shared/metrics/metrics.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace velkora::infra::db::detail {

namespace {

const log::Logger kLog("db");

// Jobs per transaction: enough to carry any burst, small enough that one commit never holds
// the first caller back for long.
constexpr std::size_t kMaxGroup = 1024;
// The most WAL frames the writer copies itself before a transaction (1 MiB of 4 KiB pages): the
// sync of the database file that follows holds every caller, so it writes back little.
constexpr int kMaxCatchUpPages = 256;
// How long a restart of an overgrown WAL waits for its readers, and the writer's usual wait for
// other processes holding the file.
constexpr int kRestartBusyTimeoutMs = 1000;
constexpr int kWriterBusyTimeoutMs = 5000;
// An open transaction older than this is committed as soon as the syncer is free, even in the
// middle of a long queue: its sync then overlaps the rest of the queue.
constexpr auto kCommitAfter = std::chrono::milliseconds(1);
// Jobs of an open transaction worth committing while the syncer is busy, when the writer has
// nothing else to run (a burst of answers' follow-ups): fewer wait for the commit after the sync.
// Not much fewer: each commit rewrites the shared pages (station rows, totals) into the WAL on
// cores the stations need, and at 16 a saturated server spent more on commits than it saved.
constexpr std::size_t kEarlyCommitJobs = 48;
// The writer's page cache (KiB): a burst's transaction keeps its pages in memory instead of
// spilling them into the WAL mid-way (SQLite's default is 2 MiB).
constexpr int kWriterCacheKib = 16 * 1024;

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

// Named, so a profiler or /proc/<pid>/task shows which thread is which.
void name_thread(std::thread& t, const char* name) { pthread_setname_np(t.native_handle(), name); }

shared::metrics::Counter& counter(const char* name, const char* help, const shared::metrics::Labels& labels = {}) {
    auto& registry = shared::metrics::Registry::global();
    registry.describe(name, shared::metrics::Kind::counter, help);
    return registry.counter(name, labels);
}

}  // namespace

Checkpointer::Checkpointer(Pool::Conn conn, std::uint32_t passive_pages)
    : conn_(std::move(conn)),
      passive_pages_(static_cast<int>(std::max<std::uint32_t>(passive_pages, 1))),
      passive_count_(counter("db_wal_checkpoints_total", "WAL checkpoints run", {{"mode", "passive"}})) {
    thread_ = std::thread([this] { loop(); });
    name_thread(thread_, "db-checkpoint");
}

Checkpointer::~Checkpointer() {
    close();
    conn_.close();
}

void Checkpointer::wal_grew(int pages) {
    if (pages < asked_at_) asked_at_ = 0;  // the WAL started over
    if (pages - asked_at_ < passive_pages_) return;
    asked_at_ = pages;
    ask();
}

void Checkpointer::ask() {
    {
        std::lock_guard lock(mutex_);
        passive_due_ = true;
    }
    wake_.notify_one();
}

void Checkpointer::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_one();
    std::call_once(joined_, [this] {
        if (thread_.joinable()) thread_.join();
        conn_.close();
    });
}

void Checkpointer::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return closed_ || passive_due_; });
        if (closed_) return;
        passive_due_ = false;
        lock.unlock();
        checkpoint();
        lock.lock();
    }
}

void Checkpointer::checkpoint() {
    int wal_pages = 0;
    int copied = 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(conn_.db->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &wal_pages, &copied);
    passive_count_.inc();
    if (rc == SQLITE_OK) copied_.store(copied, std::memory_order_relaxed);
    // SQLite syncs the database file only when a checkpoint copies the whole WAL, which under
    // steady writes is the writer's catch-up: what each round copied is written back here, off the
    // writer thread, so that catch-up's sync finds little left to write.
    if (rc == SQLITE_OK && copied != synced_copied_) {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(conn_.db->getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
            file != nullptr && file->pMethods != nullptr) {
            if (const int sync_rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL); sync_rc != SQLITE_OK)
                kLog.with(log::Level::warn, "Database file sync failed", {{"error", sqlite3_errstr(sync_rc)}});
        }
        synced_copied_ = copied;
    }
    // Busy: another checkpoint ran (the writer's catch-up); the next round tries again.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        kLog.with(log::Level::warn, "WAL checkpoint failed",
                  {{"error", sqlite3_errstr(rc)}, {"wal_pages", wal_pages}, {"copied", copied}});
}

std::unique_ptr<WalSyncer> WalSyncer::open(const std::string& wal_path, WriteHealth& health) {
    const int fd = ::open(wal_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        kLog.with(log::Level::warn, "WAL syncs stay in the commits",
                  {{"path", wal_path}, {"error", std::strerror(errno)}});
        return nullptr;
    }
    return std::make_unique<WalSyncer>(fd, health);
}

WalSyncer::WalSyncer(int fd, WriteHealth& health)
    : fd_(fd),
      health_(health),
      syncs_count_(counter("db_wal_syncs_total", "Syncs of the WAL that completed committed jobs")) {
    thread_ = std::thread([this] { loop(); });
    name_thread(thread_, "db-wal-sync");
}

WalSyncer::~WalSyncer() {
    close();
    // SQLite keeps no lock on the WAL file, so closing this descriptor releases none of its locks.
    ::close(fd_);
}

void WalSyncer::complete_after_sync(const std::vector<WriteJob*>& jobs, std::uint64_t ticket, bool wrote) {
    {
        std::unique_lock lock(mutex_);
        if (!closed_) {
            const bool was_empty = pending_.empty();
            pending_.insert(pending_.end(), jobs.begin(), jobs.end());
            pending_round_.ticket = ticket;
            pending_round_.wrote = pending_round_.wrote || wrote;
            busy_.store(true, std::memory_order_release);
            lock.unlock();
            if (was_empty) wake_.notify_one();
            return;
        }
    }
    finish(jobs, sync(), Round{.ticket = ticket, .wrote = wrote});
}

void WalSyncer::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_one();
    std::call_once(joined_, [this] {
        if (!thread_.joinable()) return;
        if (std::this_thread::get_id() == thread_.get_id())
            thread_.detach();  // dropped by a job completing on this thread: it ends by itself
        else
            thread_.join();
    });
}

void WalSyncer::loop() {
    std::vector<WriteJob*> taken;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return closed_ || !pending_.empty(); });
        if (pending_.empty()) return;  // closed, and every job handed over is complete
        taken.swap(pending_);
        const Round round = std::exchange(pending_round_, Round{});
        lock.unlock();
        finish(taken, sync(), round);
        taken.clear();
        lock.lock();
        if (pending_.empty()) {
            busy_.store(false, std::memory_order_release);
            if (on_idle_) {
                lock.unlock();
                on_idle_();
                lock.lock();
            }
        }
    }
}

std::optional<std::string> WalSyncer::sync() {
    int rc = 0;
    do rc = ::fdatasync(fd_);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        syncs_count_.inc();
        return std::nullopt;
    }
    return std::string(std::strerror(errno));
}

void WalSyncer::finish(const std::vector<WriteJob*>& jobs, const std::optional<std::string>& failure, Round round) {
    if (!failure && health_.file_gone()) {
        // Synced into a file no path names any more: lost at the next start.
        health_.failed(round.ticket, WriteFault::other, jobs.size(), WriteHealth::kFileGone);
        for (auto* job : jobs) job->fail(DbError::custom(std::string(WriteHealth::kFileGone)));
    } else if (failure) {
        // The commits are in the file but may not survive a power loss: no caller is told they
        // are stored.
        const auto error = fmt::format("WAL sync failed: {}", *failure);
        kLog.with(log::Level::debug, "WAL sync failed", {{"error", *failure}, {"jobs", jobs.size()}});
        health_.failed(round.ticket, WriteFault::io, jobs.size(), error);
        for (auto* job : jobs) job->fail(DbError::custom(error));
    } else if (round.wrote) {
        health_.stored(round.ticket);
    }
    for (auto* job : jobs) job->complete();
}

Writer::Writer(Pool::Conn conn, WriteHealth& health, Checkpointer* checkpointer, WalSyncer* syncer,
               std::uint32_t wal_limit_pages)
    : conn_(std::move(conn)),
      health_(health),
      checkpointer_(checkpointer),
      syncer_(syncer),
      wal_limit_pages_(static_cast<int>(std::max<std::uint32_t>(wal_limit_pages, 1))),
      catch_up_pages_(std::clamp(wal_limit_pages_ / 4, 1, kMaxCatchUpPages)),
      catch_up_at_pages_(wal_limit_pages_),
      catch_up_count_(counter("db_wal_checkpoints_total", "WAL checkpoints run", {{"mode", "catch_up"}})),
      restart_count_(counter("db_wal_checkpoints_total", "WAL checkpoints run", {{"mode", "restart"}})),
      jobs_count_(counter("db_writer_jobs_total", "Jobs run by the database writer")),
      commits_count_(counter("db_writer_commits_total", "Transactions committed by the database writer")) {
    sqlite3* handle = conn_.db->getHandle();
    try {
        conn_.db->exec(fmt::format("PRAGMA cache_size = -{}", kWriterCacheKib));
    } catch (const SQLite::Exception& e) {
        kLog.with(log::Level::warn, "Writer cache stays small", {{"error", e.what()}});
    }
    sqlite3_set_authorizer(handle, &Writer::authorize, this);
    // Replaces SQLite's own hook, which would checkpoint inside the commit.
    if (checkpointer_) sqlite3_wal_hook(handle, &Writer::wal_committed, this);
    if (syncer_) {
        syncer_->on_idle([this] {
            // Under the mutex: the writer either sees the syncer free or is waiting for this.
            { std::lock_guard lock(mutex_); }
            wake_.notify_one();
        });
    }
    thread_ = std::thread([this] { loop(); });
    name_thread(thread_, "db-writer");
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

int Writer::wal_committed(void* self, sqlite3*, const char*, int pages) {
    auto* writer = static_cast<Writer*>(self);
    writer->wal_pages_ = pages;
    writer->checkpointer_->wal_grew(pages);
    return SQLITE_OK;
}

void Writer::bound_wal() {
    if (!checkpointer_ || wal_pages_ < catch_up_at_pages_) return;
    // Half a limit further the WAL is caught up whatever the checkpointer did (the writes outran
    // it: a disk that cannot keep up); three quarters further the writer waits for the readers
    // that keep an old part of the WAL (a reader stalled for long), so the WAL stays bounded.
    const bool over = wal_pages_ >= wal_limit_pages_ + wal_limit_pages_ / 2;
    const bool far_over = wal_pages_ >= wal_limit_pages_ + 3 * wal_limit_pages_ / 4;
    // Many frames not yet copied: the checkpointer copies them meanwhile, the writer goes on.
    if (!over && wal_pages_ - checkpointer_->copied() > catch_up_pages_) {
        checkpointer_->ask();
        return;
    }
    // The frames the checkpointer has not copied yet, copied here while no transaction runs: with
    // every frame in the database file, the next transaction writes the WAL from its start (when
    // no reader still reads an older part of it; else the next one tries again).
    sqlite3* handle = conn_.db->getHandle();
    int wal_pages = 0;
    int copied = 0;
    int rc = SQLITE_OK;
    if (far_over) {
        // A RESTART meets a running checkpoint with SQLITE_BUSY at once, without running and without
        // the busy handler (its frame counts stay -1): the writer waits for that checkpoint as it
        // waits for the readers, within the same second, so the WAL stays bounded.
        sqlite3_busy_timeout(handle, kRestartBusyTimeoutMs);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestartBusyTimeoutMs);
        while ((rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_RESTART, &wal_pages, &copied)) ==
                   SQLITE_BUSY &&
               wal_pages < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sqlite3_busy_timeout(handle, kWriterBusyTimeoutMs);
    } else {
        rc = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &wal_pages, &copied);
    }
    (far_over ? restart_count_ : catch_up_count_).inc();
    // The checkpointer is copying: the next transaction tries again.
    if (rc == SQLITE_BUSY && (!far_over || wal_pages < 0)) return;
    const bool caught_up = rc == SQLITE_OK && copied == wal_pages;
    if (!caught_up) checkpointer_->ask();
    // A reader that stayed past the wait: tried again only one limit later, so such a reader does
    // not hold the writer at every commit.
    catch_up_at_pages_ = caught_up || !far_over ? wal_limit_pages_ : wal_pages_ + wal_limit_pages_;
    wal_pages_ = 0;  // the next commit reports the size again
}

void Writer::committed(const std::vector<WriteJob*>& jobs, bool wrote) {
    const auto ticket = health_.ticket();
    if (syncer_) {
        syncer_->complete_after_sync(jobs, ticket, wrote);
        return;
    }
    if (wrote) health_.stored(ticket);
    for (auto* job : jobs) job->complete();
}

bool Writer::note_failure(const std::exception& e, std::size_t jobs) {
    const auto* s = dynamic_cast<const SQLite::Exception*>(&e);
    if (s == nullptr || s->getErrorCode() == -1) return false;
    const auto fault = write_fault(s->getExtendedErrorCode(), s->what());
    if (!fault) return false;
    health_.failed(health_.ticket(), *fault, jobs, sqlite_cause(s->getExtendedErrorCode(), s->what()));
    return true;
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
        if (on_writer_thread()) {
            thread_.detach();  // dropped by work completing on this thread: it ends by itself
            return;
        }
        thread_.join();
        conn_.close();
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
    for (;;) {
        bool closing = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closed_ || !queue_.empty() || (!open_.empty() && sync_free()); });
            taken.swap(queue_);
            closing = closed_;
        }
        if (closing && taken.empty()) {
            commit_open();
            return;  // every queued job has run
        }
        // Arrival order: batched jobs share the open transaction up to the next job that must run
        // alone.
        for (auto* job : taken) {
            if (!is_batched(*job)) {
                commit_open();
                bound_wal();
                run_alone(*job);
                continue;
            }
            run_batched(*job);
            // A long burst (the queue after a stall) is committed in parts while the syncer is
            // free, so its sync overlaps the SQL of the rest instead of following all of it.
            if (open_.size() >= kMaxGroup ||
                (sync_free() && std::chrono::steady_clock::now() - opened_at_ >= kCommitAfter))
                commit_open();
        }
        taken.clear();
        // Nothing more to run now: committing a sizeable transaction even while the syncer is
        // busy puts its cost on the writer's idle time instead of before the next sync.
        if (sync_free() || open_.size() >= kEarlyCommitJobs) commit_open();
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
        note_failure(e, 1);
    } catch (const std::exception& e) {
        in_job_ = false;
        job.fail(DbError::custom(e.what()));
    }
    work_ok = false;
    return false;
}

Writer::JobRun Writer::run_job(WriteJob& job) {
    // Nearly every job succeeds: without a savepoint it journals no pages of its own and runs two
    // statements fewer; a failure rolls the group back and runs it again with savepoints.
    const bool guarded = guarded_;
    if (guarded) exec("SAVEPOINT job");
    bool work_ok = false;
    sqlite3* handle = conn_.db->getHandle();
    const auto changes_before = sqlite3_total_changes64(handle);
    const bool returned = execute(job, work_ok);
    if (sqlite3_get_autocommit(handle)) return JobRun::txn_ended;
    const bool undone = !returned || (!work_ok && job.mode() == WriteJob::Mode::all_or_nothing);
    if (undone && !guarded) return JobRun::needs_undo;
    if (undone) exec("ROLLBACK TO job");
    if (guarded) exec("RELEASE job");
    if (!undone && sqlite3_total_changes64(handle) != changes_before) open_wrote_ = true;
    return JobRun::ran;
}

void Writer::run_batched(WriteJob& job) {
    open_.push_back(&job);
    // Each pass runs the jobs not yet run in the open transaction, or finishes the one job whose
    // failure rolled the whole transaction back (SQLite's for an I/O error or a full disk, ours for
    // a job run without a savepoint); the jobs before it then run again in a new one.
    while (ran_ < open_.size()) {
        try {
            if (ran_ == 0) {
                bound_wal();
                exec("BEGIN IMMEDIATE");
                opened_at_ = std::chrono::steady_clock::now();
                open_wrote_ = false;
            }
            const auto run = run_job(*open_[ran_]);
            if (run == JobRun::ran) {
                ++ran_;
                continue;
            }
            if (run == JobRun::needs_undo) {
                exec("ROLLBACK");
                guarded_ = true;
                jobs_count_.inc();  // it ran, as one undone in its savepoint would have
            }
        } catch (const std::exception& e) {
            abort_open(e);
            return;
        }
        WriteJob* failed = open_[ran_];
        open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(ran_));
        ran_ = 0;
        failed->complete();
    }
}

void Writer::commit_open() {
    if (open_.empty()) return;
    if (file_gone()) {
        refuse_open();
        return;
    }
    try {
        exec("COMMIT");
    } catch (const std::exception& e) {
        abort_open(e);
        return;
    }
    commits_count_.inc();
    jobs_count_.inc(static_cast<double>(open_.size()));
    committed(open_, open_wrote_);
    open_.clear();
    ran_ = 0;
    guarded_ = false;
}

void Writer::abort_open(const std::exception& e) {
    // BEGIN, a savepoint step or COMMIT failed: nothing of this transaction is stored.
    if (!sqlite3_get_autocommit(conn_.db->getHandle())) conn_.db->tryExec("ROLLBACK");
    // A fault of the storage is logged once for as long as writes keep failing.
    const bool storage_fault = note_failure(e, open_.size());
    kLog.with(storage_fault ? log::Level::debug : log::Level::error, "Database write failed",
              {{"error", e.what()}, {"jobs", open_.size()}});
    for (auto* job : open_) job->fail(writer_error(*job, e));
    for (auto* job : open_) job->complete();
    open_.clear();
    ran_ = 0;
    guarded_ = false;
}

void Writer::refuse_open() {
    if (!sqlite3_get_autocommit(conn_.db->getHandle())) conn_.db->tryExec("ROLLBACK");
    health_.failed(health_.ticket(), WriteFault::other, open_.size(), WriteHealth::kFileGone);
    for (auto* job : open_) job->fail(DbError::custom(std::string(WriteHealth::kFileGone)));
    for (auto* job : open_) job->complete();
    open_.clear();
    ran_ = 0;
    guarded_ = false;
}

void Writer::run_alone(WriteJob& job) {
    if (file_gone()) {
        health_.failed(health_.ticket(), WriteFault::other, 1, WriteHealth::kFileGone);
        job.fail(DbError::custom(std::string(WriteHealth::kFileGone)));
        job.complete();
        return;
    }
    CurrentConnection current(*conn_.statements);
    sqlite3* handle = conn_.db->getHandle();
    const auto changes_before = sqlite3_total_changes64(handle);
    bool threw = true;
    try {
        job.execute(*conn_.db);
        threw = false;
    } catch (const SQLite::Exception& e) {
        job.fail(sqlite_error(job.on_error(), e));
        note_failure(e, 1);
    } catch (const std::exception& e) {
        job.fail(DbError::custom(e.what()));
    }
    // Work that left a transaction open does not hand it to the next job.
    const bool left_open = !sqlite3_get_autocommit(handle);
    if (left_open) conn_.db->tryExec("ROLLBACK");
    jobs_count_.inc();
    committed({&job}, !threw && !left_open && sqlite3_total_changes64(handle) != changes_before);
}

namespace {

// How often the database's files are checked for being the ones at their paths: within seconds
// of a removal, and a few stats a second cost nothing.
constexpr auto kFileWatchPeriod = std::chrono::milliseconds(500);

// The files the writer has open: the database, its WAL and its shared memory (those that exist).
std::vector<std::string> watched_paths(Pool::Conn& writer) {
    sqlite3* handle = writer.db->getHandle();
    const char* main = sqlite3_db_filename(handle, "main");
    if (main == nullptr || *main == '\0') return {};  // in memory
    std::vector<std::string> paths{main};
    if (const char* wal = sqlite3_filename_wal(main); wal != nullptr && *wal != '\0') paths.emplace_back(wal);
    paths.push_back(std::string(main) + "-shm");
    return paths;
}

// A checkpointer for a file in WAL mode; none when the file has no WAL or its connection fails
// (SQLite's own checkpoints in the writer's commits then keep the WAL bounded).
std::unique_ptr<Checkpointer> open_checkpointer(Pool::Conn& writer, const SqliteTarget& target,
                                                const PoolSettings& settings) {
    try {
        if (writer.db->execAndGet("PRAGMA journal_mode").getString() != "wal") return nullptr;
    } catch (const SQLite::Exception&) {
        return nullptr;
    }
    // The writer's settings: a checkpoint syncs the database file as a commit would.
    auto conn = Pool::open_connection(target, true);
    if (!conn) {
        kLog.with(log::Level::warn, "WAL checkpoints stay in the writer", {{"error", conn.error().message()}});
        return nullptr;
    }
    return std::make_unique<Checkpointer>(std::move(*conn), settings.wal_checkpoint_pages);
}

// With a WAL file to sync, the writer's commits stop syncing it (synchronous=NORMAL still syncs
// the database file at each checkpoint, before the WAL starts over): the syncer does, off the
// writer thread, before any caller is answered.
std::unique_ptr<WalSyncer> open_syncer(Pool::Conn& writer, const Checkpointer* checkpointer, WriteHealth& health) {
    if (!checkpointer) return nullptr;
    sqlite3* handle = writer.db->getHandle();
    const char* wal = sqlite3_filename_wal(sqlite3_db_filename(handle, "main"));
    if (wal == nullptr || *wal == '\0') return nullptr;
    auto syncer = WalSyncer::open(wal, health);
    if (!syncer) return nullptr;
    try {
        writer.db->exec("PRAGMA synchronous = NORMAL");
    } catch (const SQLite::Exception& e) {
        kLog.with(log::Level::warn, "WAL syncs stay in the commits", {{"error", e.what()}});
        return nullptr;
    }
    return syncer;
}

}  // namespace

Storage::Storage(Pool::Conn writer, SqliteTarget target, PoolSettings settings, DatabaseLock lock)
    : lock_(std::move(lock)),
      watch_paths_(watched_paths(writer)),
      checkpointer_(open_checkpointer(writer, target, settings)),
      syncer_(open_syncer(writer, checkpointer_.get(), health_)),
      writer_(std::move(writer), health_, checkpointer_.get(), syncer_.get(), settings.wal_limit_pages),
      readers_(target, settings),
      reads_on_writer_(target.mode == SqliteTarget::Mode::memory),
      watch_(std::make_unique<FileWatch>(watch_paths_, health_, kFileWatchPeriod)) {}

Storage::~Storage() { close(); }

void Storage::close() {
    watch_->close();
    // Called from a job completing on the writer thread, the writer's connection stays open until
    // that thread ends, and the lock with it (released when the storage goes).
    const bool connections_close = !writer_.on_writer_thread();
    writer_.close();
    if (syncer_) syncer_->close();
    if (checkpointer_) checkpointer_->close();
    readers_.close();
    if (connections_close) lock_.release();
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
        if (schema_missing(e.getExtendedErrorCode(), e.what())) storage.health().schema_lost(e.what());
        return std::unexpected(sqlite_error(on_error, e));
    } catch (const std::exception& e) {
        return std::unexpected(DbError::custom(e.what()));
    }
}

shared::BlockingPool& read_workers(Storage& storage) { return storage.readers().workers(); }

}  // namespace velkora::infra::db::detail
