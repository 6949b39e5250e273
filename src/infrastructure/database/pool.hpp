#pragma once
// The pool of read connections behind DbConnection (internal to the database layer).
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/connection_url.hpp"
#include "infrastructure/database/statement.hpp"

#include <SQLiteCpp/Database.h>

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace velkora::infra::db::detail {

class Pool {
public:
    using Clock = std::chrono::steady_clock;

    struct Conn {
        std::unique_ptr<SQLite::Database> db;
        std::unique_ptr<StatementCache> statements;  // finalized before the connection closes
        Clock::time_point created;
        Clock::time_point idle_since;

        void close() {
            statements.reset();
            db.reset();
        }
    };

    // A borrowed connection; returns to the pool when destroyed.
    class Lease {
    public:
        Lease(Pool& pool, Conn conn) : pool_(&pool), conn_(std::move(conn)) {}
        Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)), conn_(std::move(other.conn_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        SQLite::Database& db() { return *conn_.db; }
        StatementCache& statements() { return *conn_.statements; }

    private:
        Pool* pool_;
        Conn conn_;
    };

    // Connections are read-only (`query_only`) when `readers` is set.
    Pool(SqliteTarget target, PoolSettings settings, bool readers = true);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Opens min_connections (capped at max) before the deadline, then borrows and returns one.
    DbResult<void> open_initial();
    DbResult<Lease> acquire();
    void close();

    bool is_closed() const;
    std::size_t size() const;
    std::size_t idle() const;
    const PoolSettings& settings() const { return settings_; }
    shared::BlockingPool& workers() { return *workers_; }

private:
    struct Waiter {
        std::condition_variable cv;
        std::optional<Conn> conn;  // handed over by a returning borrower
        bool may_open = false;     // a slot was reserved for this waiter
        bool closed = false;
    };

    DbResult<Conn> open_one() const;

public:
    // Opens one connection with the settings every connection gets (foreign keys, extended
    // codes, busy timeout, cached statements); `writer` also sets WAL and synchronous=FULL.
    static DbResult<Conn> open_connection(const SqliteTarget& target, bool writer);

private:
    DbResult<Lease> acquire_until(Clock::time_point deadline);
    // Takes a slot that was reserved (open_ counted) and fills it with a new connection.
    DbResult<Lease> open_reserved();
    void give_back(Conn conn);
    // With the lock held: a slot became free; lets the first waiter open a connection.
    void slot_freed_locked();
    void reap_loop(std::stop_token stop);
    bool expired(const Conn& conn, Clock::time_point now) const;

    const SqliteTarget target_;
    const bool readers_;
    const PoolSettings settings_;
    const std::size_t max_;
    const std::size_t min_;

    mutable std::mutex mutex_;
    std::condition_variable_any wake_reaper_;
    std::condition_variable all_returned_;
    std::deque<Conn> idle_;
    std::list<Waiter*> waiters_;
    std::size_t open_ = 0;  // idle + lent + being opened
    bool closed_ = false;

    std::unique_ptr<shared::BlockingPool> workers_;
    std::jthread reaper_;
};

}  // namespace velkora::infra::db::detail
