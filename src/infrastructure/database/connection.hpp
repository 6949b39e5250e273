#pragma once
// The SQLite handle every repository, the migrations and the health check share.
//
//   auto db = init_database("sqlite://./ocpp.db?mode=rwc", settings);       // DbResult<DbConnection>
//   DbResult<int> n = co_await db->read([&](SQLite::Database& c) {
//       return c.execAndGet("SELECT count(*) FROM charge_points").getInt();
//   });
//
// One writer connection, driven by one writer thread, does every write: `run` and
// `run_in_transaction` queue a job to it. The writer runs the jobs waiting in one transaction
// (group commit), undoing a failed job alone (see Writer), and a caller resumes only after the transaction
// holding its job has committed and a sync of the WAL begun after that commit has ended (WAL,
// synchronous=NORMAL plus a syncer thread; FULL without one), so an answer never precedes
// durability. `read` runs on a pool of read connections that never wait for the writer.
//
// A SQLite::Exception thrown by the work becomes a DbError of the kind passed (query by default)
// and undoes what that job wrote; the work may also return a DbResult<T> of its own, which is
// passed through. Work must not call back into the same DbConnection synchronously, and work
// queued to the writer must not BEGIN, COMMIT or ROLLBACK itself (refused: use run_alone).
// Statements prepared with `prepare` (statement.hpp) are cached per connection.
//
// Pass these a lambda that captures by reference ([&]) or a named lambda: g++ 12 destroys the
// by-value captures of a lambda temporary inside a co_await expression twice.
#include "infrastructure/database/db_error.hpp"
#include "shared/async/runtime.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>
#include <string_view>
#include <type_traits>
#include <utility>

namespace SQLite {
class Database;
}

namespace velkora::infra::db {

// The pool's sizes and timings (the configuration's `database.pool` section is copied into it).
struct PoolSettings {
    std::uint32_t max_connections = 10;
    std::uint32_t min_connections = 2;
    // Longest wait of one operation for a connection; also the deadline for opening the first ones.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(5)};
    // An idle connection unused for longer than this is closed (zero: never).
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(300)};
    // A connection older than this is closed instead of being reused (zero: never).
    std::chrono::milliseconds max_lifetime{std::chrono::seconds(1800)};
    // Obtaining a connection that took longer than this is logged as a warning.
    std::chrono::milliseconds slow_acquire_threshold{std::chrono::seconds(2)};
    // WAL pages past which the checkpointer thread copies the WAL back (PASSIVE, never blocking
    // the writer), and past which the writer waits, between two transactions, for one complete
    // checkpoint that restarts the WAL: readers and a busy writer can keep PASSIVE from ever
    // catching up, and the WAL would grow without end.
    // A checkpoint copies each page once however many frames hold it, then syncs the database
    // file beside the WAL's own syncs: at 1,000 pages the busy pages of a charging session were
    // copied and synced some 40 times a second, and every answer waited longer for its WAL sync.
    std::uint32_t wal_checkpoint_pages = 8000;
    std::uint32_t wal_limit_pages = 16384;

    // From the configuration's whole seconds; values too large for the clock are capped.
    static PoolSettings from_seconds(std::uint32_t max_connections, std::uint32_t min_connections,
                                     std::uint64_t connect_timeout_seconds, std::uint64_t idle_timeout_seconds,
                                     std::uint64_t max_lifetime_seconds);
};

namespace detail {

class Storage;

// A non-owning reference to the work of one borrowed connection. It returns false when the work
// ended with its own error, so an enclosing transaction is rolled back.
class WorkRef {
public:
    template <typename F>
    explicit WorkRef(F& f)
        : obj_(&f), call_([](void* o, SQLite::Database& c) { return (*static_cast<F*>(o))(c); }) {}
    bool operator()(SQLite::Database& c) const { return call_(obj_, c); }

private:
    void* obj_;
    bool (*call_)(void*, SQLite::Database&);
};

// Runs `work` on a read connection on the calling thread.
DbResult<void> with_reader(Storage& storage, WorkRef work, DbErrorKind on_error);
shared::BlockingPool& read_workers(Storage& storage);

// One unit of work for the writer thread.
class WriteJob {
public:
    enum class Mode {
        keep,            // `run`: what the work wrote stays even when it returns its own error
        all_or_nothing,  // `run_in_transaction`: an error of the work undoes all it wrote
        alone,           // `run_alone`: outside any transaction; the work manages its own
    };

    WriteJob(Mode mode, DbErrorKind on_error) : mode_(mode), on_error_(on_error) {}
    virtual ~WriteJob() = default;

    Mode mode() const { return mode_; }
    DbErrorKind on_error() const { return on_error_; }
    // Runs the work on the writer connection; false when it ended with its own error. May throw.
    virtual bool execute(SQLite::Database& c) = 0;
    // Replaces the outcome with a failure of the writer (a commit that failed, a thrown error).
    virtual void fail(DbError error) = 0;
    // Wakes the caller; the job may be gone when this returns.
    virtual void complete() = 0;

private:
    Mode mode_;
    DbErrorKind on_error_;
};

// Queues the job, or completes it at once with "Connection closed".
void submit(Storage& storage, WriteJob& job);

template <typename T>
struct Unwrap {
    using type = T;
    static constexpr bool is_result = false;
};
template <typename T>
struct Unwrap<std::expected<T, DbError>> {
    using type = T;
    static constexpr bool is_result = true;
};

template <typename Fn>
using WorkValue = typename Unwrap<std::invoke_result_t<Fn&, SQLite::Database&>>::type;

// Calls `fn` and keeps its outcome; the bool is false when `fn` gave its own error.
template <typename Fn>
class Outcome {
public:
    using Raw = std::invoke_result_t<Fn&, SQLite::Database&>;
    using Value = WorkValue<Fn>;

    explicit Outcome(Fn& fn) : fn_(fn) {}

    bool operator()(SQLite::Database& c) {
        if constexpr (Unwrap<Raw>::is_result) {
            out_.emplace(fn_(c));
            return out_->has_value();
        } else if constexpr (std::is_void_v<Raw>) {
            fn_(c);
            out_.emplace();
            return true;
        } else {
            out_.emplace(fn_(c));
            return true;
        }
    }
    void fail(DbError error) { out_.emplace(std::unexpected(std::move(error))); }
    DbResult<Value> take() { return std::move(*out_); }

private:
    Fn& fn_;
    std::optional<DbResult<Value>> out_;
};

template <typename Fn>
class WorkJob final : public WriteJob {
public:
    WorkJob(Fn& fn, Mode mode, DbErrorKind on_error) : WriteJob(mode, on_error), outcome_(fn) {}

    bool execute(SQLite::Database& c) override { return outcome_(c); }
    void fail(DbError error) override { outcome_.fail(std::move(error)); }
    void complete() override {
        if (resume_) {
            auto resume = std::move(resume_);
            resume->post();
        } else {
            done_.release();
        }
    }

    template <typename Handler>
    void set_handler(Handler&& handler) {
        resume_ = std::make_unique<Resume<std::decay_t<Handler>>>(std::forward<Handler>(handler));
    }
    void wait() { done_.acquire(); }
    DbResult<typename Outcome<Fn>::Value> take() { return outcome_.take(); }

private:
    Outcome<Fn> outcome_;
    struct ResumeBase {
        virtual ~ResumeBase() = default;
        virtual void post() = 0;
    };
    // Resumes the caller on its own executor, never on the writer thread.
    template <typename Handler>
    struct Resume final : ResumeBase {
        explicit Resume(Handler h) : handler(std::move(h)) {}
        void post() override {
            auto executor = boost::asio::get_associated_executor(handler);
            boost::asio::post(executor, std::move(handler));
        }
        Handler handler;
    };

    std::unique_ptr<ResumeBase> resume_;
    std::binary_semaphore done_{0};
};

}  // namespace detail

class DbConnection {
public:
    using Mode = detail::WriteJob::Mode;

    // Writer work, on the calling thread's behalf: blocks until the job has committed. For
    // start-up code and tests; never call it on a runtime thread or from inside other work.
    template <typename Fn>
    DbResult<detail::WorkValue<Fn>> run_sync(Fn&& fn, DbErrorKind on_error = DbErrorKind::query) const {
        return write_sync(fn, Mode::keep, on_error);
    }

    // As run_sync, all or nothing: kept when `fn` returns a value (or a DbResult holding one),
    // undone when it returns an error or throws.
    template <typename Fn>
    DbResult<detail::WorkValue<Fn>> run_in_transaction_sync(Fn&& fn,
                                                            DbErrorKind on_error = DbErrorKind::execution) const {
        return write_sync(fn, Mode::all_or_nothing, on_error);
    }

    // Writer work outside any transaction, alone in its turn: for work that begins and commits
    // transactions itself (the migrations).
    template <typename Fn>
    DbResult<detail::WorkValue<Fn>> run_alone_sync(Fn&& fn, DbErrorKind on_error = DbErrorKind::execution) const {
        return write_sync(fn, Mode::alone, on_error);
    }

    // Read-only work on a read connection (a write there fails with SQLite's read-only error).
    template <typename Fn>
    DbResult<detail::WorkValue<Fn>> read_sync(Fn&& fn, DbErrorKind on_error = DbErrorKind::query) const {
        detail::Outcome<std::remove_reference_t<Fn>> outcome(fn);
        if (auto status = detail::with_reader(*storage_, detail::WorkRef(outcome), on_error); !status)
            return std::unexpected(std::move(status.error()));
        return outcome.take();
    }

    // Awaitable forms: the caller resumes on its own executor once the work is done (for writes:
    // committed). `fn` may capture the caller's locals by reference.
    template <typename Fn>
    shared::asio::awaitable<DbResult<detail::WorkValue<Fn>>> run(Fn fn,
                                                                DbErrorKind on_error = DbErrorKind::query) const {
        co_return co_await write(fn, Mode::keep, on_error);
    }

    template <typename Fn>
    shared::asio::awaitable<DbResult<detail::WorkValue<Fn>>> run_in_transaction(
        Fn fn, DbErrorKind on_error = DbErrorKind::execution) const {
        co_return co_await write(fn, Mode::all_or_nothing, on_error);
    }

    template <typename Fn>
    shared::asio::awaitable<DbResult<detail::WorkValue<Fn>>> run_alone(
        Fn fn, DbErrorKind on_error = DbErrorKind::execution) const {
        co_return co_await write(fn, Mode::alone, on_error);
    }

    template <typename Fn>
    shared::asio::awaitable<DbResult<detail::WorkValue<Fn>>> read(Fn fn,
                                                                 DbErrorKind on_error = DbErrorKind::query) const {
        // A named job: g++ 12 destroys the captures of a lambda temporary in a co_await twice.
        auto job = [this, &fn, on_error] { return read_sync(fn, on_error); };
        co_return co_await shared::run_blocking(detail::read_workers(*storage_), job);
    }

    // Slow work that needs no connection (a password hash) on the read pool's workers: off the
    // runtime threads and off the writer, whose every job waits behind the one running.
    template <typename Fn>
    shared::asio::awaitable<std::invoke_result_t<Fn&>> run_unbound(Fn fn) const {
        auto job = [&fn] { return fn(); };
        co_return co_await shared::run_blocking(detail::read_workers(*storage_), job);
    }

    // Refuses new work ("Connection closed"), lets the writer finish the jobs already queued,
    // waits for borrowed read connections to come back and closes every connection. Idempotent;
    // every copy of the handle sees it closed.
    void close() const;
    bool is_closed() const;
    // True while writes fail for a fault of the storage (a full disk, an I/O error, a file held
    // elsewhere): the last write failed so, and none stored anything since.
    bool writes_failing() const;

    // Open read connections (lent out and idle) and the idle ones, for the health check and
    // tests. The writer's connection comes on top.
    std::size_t size() const;
    std::size_t idle() const;
    const PoolSettings& settings() const;

private:
    friend DbResult<DbConnection> init_database(std::string_view url, const PoolSettings& settings);
    explicit DbConnection(std::shared_ptr<detail::Storage> storage) : storage_(std::move(storage)) {}

    template <typename Fn>
    DbResult<detail::WorkValue<Fn>> write_sync(Fn& fn, Mode mode, DbErrorKind on_error) const {
        detail::WorkJob<Fn> job(fn, mode, on_error);
        detail::submit(*storage_, job);
        job.wait();
        return job.take();
    }

    template <typename Fn>
    shared::asio::awaitable<DbResult<detail::WorkValue<Fn>>> write(Fn& fn, Mode mode, DbErrorKind on_error) const {
        detail::WorkJob<Fn> job(fn, mode, on_error);
        // The job lives in this frame, which stays until the writer completes it: a cancelled
        // caller still waits for the commit, so the work never outlives what it refers to.
        co_await boost::asio::async_initiate<const shared::asio::use_awaitable_t<>&, void()>(
            [this, &job](auto handler) {
                job.set_handler(std::move(handler));
                detail::submit(*storage_, job);
            },
            shared::asio::use_awaitable);
        co_return job.take();
    }

    std::shared_ptr<detail::Storage> storage_;
};

// Opens the pool named by the URL ("sqlite://{path}?mode=rwc") with its first connections open.
// Every failure is a DbError of the connection kind. Blocks while the connections open.
DbResult<DbConnection> init_database(std::string_view url, const PoolSettings& settings);

}  // namespace velkora::infra::db
