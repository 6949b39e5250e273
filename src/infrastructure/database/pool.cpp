/*
 * Lends SQLite connections to callers up to a fixed limit and opens, checks, reuses and retires
 * them. A borrower takes an idle connection, opens one in a free slot, or queues as a Waiter until
 * a connection or a slot is handed to it; the Lease brings the connection back when destroyed. One
 * mutex guards the idle list, the queue and open_, and a slot is counted in open_ before its
 * connection is opened, so slow SQLite calls can run unlocked without passing the limit. A
 * background thread retires expired idle connections and refills the minimum. close() ends lending
 * and blocks until open_ is zero.
 */
#include "infrastructure/database/pool.hpp"

#include "infrastructure/database/sql_functions.hpp"
#include "infrastructure/database/wal_batching_vfs.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace velkora::infra::db::detail {

namespace {

constexpr log::Logger kLog("db");
constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kMaxWorkerThreads = 32;

using Clock = Pool::Clock;

Clock::time_point deadline_after(std::chrono::milliseconds timeout) {
    const auto now = Clock::now();
    if (timeout >= Clock::time_point::max() - now) return Clock::time_point::max();
    return now + timeout;
}

std::string seconds_text(Clock::duration d) {
    // Fractions are kept: 2500 ms gives "2.5".
    return fmt::format("{}", std::chrono::duration<double>(d).count());
}

DbError sqlite_error(DbErrorKind kind, const SQLite::Exception& e) {
    if (e.getErrorCode() == -1) return {kind, e.what()};  // raised by the wrapper, not by SQLite
    return DbError::from_sqlite(kind, e.getExtendedErrorCode(), e.what());
}

std::string file_uri(const std::string& path) {
    std::string out = "file:";
    // Other bytes are percent-encoded, since a ? or # in the path would otherwise end it: /a b.db
    // gives file:/a%20b.db?immutable=1. The bytes are read as unsigned because isalnum is
    // undefined for negative values.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out + "?immutable=1";
}

// The check before reuse, with a statement the connection keeps.
bool ping(Pool::Conn& conn) {
    try {
        detail::CurrentConnection current(*conn.statements);
        return prepare(*conn.db, "SELECT 1").step();
    } catch (const SQLite::Exception&) {
        // A failed check is an answer, not an error: the borrower drops this connection and tries
        // again.
        return false;
    }
}

void close_all(std::deque<Pool::Conn>& conns) {
    for (auto& c : conns) c.close();
    conns.clear();
}

}  // namespace

Pool::Lease::~Lease() {
    // A moved-from Lease has a null pool_, so a connection is given back once, by its last owner.
    if (pool_) pool_->give_back(std::move(conn_));
}

// The limits are made consistent here: a maximum of 0 becomes 1, and a minimum of 5 with a maximum
// of 3 becomes 3. max_ is declared before min_, which reads it.
Pool::Pool(SqliteTarget target, PoolSettings settings, bool readers)
    : target_(std::move(target)),
      readers_(readers),
      settings_(settings),
      max_(std::max<std::size_t>(settings.max_connections, 1)),
      min_(std::min<std::size_t>(settings.min_connections, max_)),
      workers_(std::make_unique<shared::BlockingPool>(
          static_cast<unsigned>(std::min(max_, kMaxWorkerThreads)))) {
    // Started in the body, once the members that the thread uses exist.
    reaper_ = std::jthread([this](std::stop_token stop) { reap_loop(stop); });
}

Pool::~Pool() {
    // Blocks until the lent connections are back, since each Lease holds a plain pointer to this
    // pool.
    close();
    reaper_.request_stop();
    wake_reaper_.notify_all();
    if (reaper_.joinable()) reaper_.join();
    // The last handle may be dropped by work running on one of our own threads, which cannot join
    // itself: let a helper thread join them once that work has finished.
    if (workers_->executor().running_in_this_thread()) std::thread([w = std::move(workers_)] {}).detach();
}

DbResult<Pool::Conn> Pool::open_one() const {
    auto conn = open_connection(target_, false);
    // A failed open goes back unchanged, and a pool built with readers unset skips the query_only
    // step.
    if (!conn || !readers_) return conn;
    try {
        // Reads only: a write sent here by mistake fails instead of racing the writer.
        conn->db->exec("PRAGMA query_only = ON");
    } catch (const SQLite::Exception& e) {
        conn->close();
        return std::unexpected(sqlite_error(DbErrorKind::connection, e));
    }
    return conn;
}

DbResult<Pool::Conn> Pool::open_connection(const SqliteTarget& target, bool writer) {
    using Mode = SqliteTarget::Mode;
    int flags = target.shared_cache ? SQLite::OPEN_SHAREDCACHE : SQLite::OPEN_PRIVATECACHE;
    flags |= SQLite::OPEN_NOMUTEX;  // one thread at a time uses a connection
    switch (target.mode) {
        case Mode::read_only: flags |= SQLite::OPEN_READONLY; break;
        case Mode::read_write: flags |= SQLite::OPEN_READWRITE; break;
        case Mode::read_write_create:
            // Only the writer creates the file; the readers open what it made.
            flags |= writer ? SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE : SQLite::OPEN_READWRITE;
            break;
        // The name of an in-memory database matters only with a shared cache; with private caches
        // each connection gets a database of its own.
        case Mode::memory: flags |= SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_MEMORY; break;
    }
    std::string name = target.path;
    if (target.immutable) {
        // SQLite reads ?immutable=1 as a parameter only when URI names are enabled; otherwise it
        // would be part of the file name.
        flags |= SQLite::OPEN_URI;
        name = file_uri(target.path);
    }
    try {
        // The writer's WAL frames go out in one write per commit; a file that is only read, or none
        // at all, keeps the named VFS.
        std::string vfs = target.vfs;
        if (writer && target.mode != Mode::memory && target.mode != Mode::read_only && !target.immutable) {
            if (const char* batching = wal_batching_vfs(target.vfs.c_str())) vfs = batching;
        }
        auto db = std::make_unique<SQLite::Database>(name, flags, 0, vfs);
        sqlite3* handle = db->getHandle();
        sqlite3_extended_result_codes(handle, 1);
        // Our own connections never wait for each other (one writer, WAL readers); the timeout
        // only covers other processes that open the file.
        db->setBusyTimeout(kBusyTimeoutMs);
        // SQLite keeps this setting per connection and normally starts with it off, so it is
        // repeated at each open.
        db->exec("PRAGMA foreign_keys = ON");
        register_sql_functions(handle);
        if (writer && (target.mode == Mode::read_write || target.mode == Mode::read_write_create) &&
            !target.immutable) {
            // WAL lets readers go on while the writer writes; FULL syncs every commit, so an answer
            // sent after a commit survives a power cut.
            db->exec("PRAGMA journal_mode = WAL");
            db->exec("PRAGMA synchronous = FULL");
        }
        const auto now = Clock::now();
        Conn conn{std::move(db), nullptr, now, now};
        // The cache works on the raw handle, so it is built after the database and must be
        // released before it, as Conn::close does.
        conn.statements = std::make_unique<StatementCache>(handle);
        return conn;
    } catch (const SQLite::Exception& e) {
        return std::unexpected(sqlite_error(DbErrorKind::connection, e));
    }
}

// A limit of zero turns its check off. The idle check makes sense only for a connection taken from
// the idle list, because idle_since is not updated while it is lent.
bool Pool::expired(const Conn& conn, Clock::time_point now) const {
    using std::chrono::milliseconds;
    if (settings_.max_lifetime > milliseconds::zero() && now - conn.created > settings_.max_lifetime) return true;
    if (settings_.idle_timeout > milliseconds::zero() && now - conn.idle_since > settings_.idle_timeout) return true;
    return false;
}

DbResult<void> Pool::open_initial() {
    // This deadline is checked before each open and does not interrupt one under way.
    const auto deadline = deadline_after(settings_.connect_timeout);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (open_ >= min_) break;
            // Reserves the slot before the lock is released, so concurrent opens cannot pass the
            // limit together.
            ++open_;
        }
        auto conn = Clock::now() >= deadline ? std::unexpected(DbError::connection(std::string(kPoolTimedOutCause)))
                                             : open_one();
        std::lock_guard lock(mutex_);
        if (!conn) {
            --open_;
            return std::unexpected(conn.error());
        }
        idle_.push_back(std::move(*conn));
    }
    // Has a timeout of its own. With a minimum of 0 nothing is open yet, so this borrow opens the
    // first connection and a bad target still fails at startup.
    auto lease = acquire_until(deadline_after(settings_.connect_timeout));
    if (!lease) {
        // Running out of time at startup is reported as a connection error, not as an acquire
        // error.
        if (lease.error().kind() == DbErrorKind::acquire)
            return std::unexpected(DbError::connection(std::string(kPoolTimedOutCause)));
        return std::unexpected(lease.error());
    }
    return {};
}

DbResult<Pool::Lease> Pool::acquire() {
    const auto started = Clock::now();
    auto lease = acquire_until(deadline_after(settings_.connect_timeout));
    const auto took = Clock::now() - started;
    // The time covers queueing, the reuse check and opening; failed attempts are not logged here.
    if (lease && took > settings_.slow_acquire_threshold)
        kLog.with(log::Level::warn, "acquired connection, but time to acquire exceeded slow threshold",
                  {{"aquired_after_secs", seconds_text(took)},
                   {"slow_acquire_threshold_secs", seconds_text(settings_.slow_acquire_threshold)}});
    return lease;
}

DbResult<Pool::Lease> Pool::acquire_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (closed_) return std::unexpected(DbError::pool_closed());
        if (Clock::now() >= deadline) return std::unexpected(DbError::pool_timed_out());
        // A newcomer takes an idle connection or a free slot only when nobody is queued, so it
        // cannot overtake a waiter.
        if (waiters_.empty() && !idle_.empty()) {
            Conn conn = std::move(idle_.back());  // the most recently used one
            idle_.pop_back();
            // The check runs unlocked so that other borrowers go on; the connection still counts
            // in open_ meanwhile.
            lock.unlock();
            const bool usable = !expired(conn, Clock::now()) && ping(conn);
            if (usable) return Lease(*this, std::move(conn));
            conn.close();
            lock.lock();
            --open_;
            continue;
        }
        if (waiters_.empty() && open_ < max_) {
            ++open_;
            lock.unlock();
            return open_reserved();
        }

        // Lives on this stack frame while the queue holds its address, so it must be out of the
        // queue before this function returns.
        Waiter me;
        waiters_.push_back(&me);
        me.cv.wait_until(lock, deadline, [&] { return me.conn || me.may_open || me.closed; });
        // Matters after a timeout; a waiter that was served has already been taken out, and the
        // call then does nothing.
        waiters_.remove(&me);
        // Looked at before the timeout, so a connection handed over right at the deadline is used
        // and not lost.
        if (me.conn) return Lease(*this, std::move(*me.conn));
        if (me.may_open) {
            lock.unlock();
            return open_reserved();
        }
        if (me.closed) return std::unexpected(DbError::pool_closed());
        return std::unexpected(DbError::pool_timed_out());
    }
}

DbResult<Pool::Lease> Pool::open_reserved() {
    auto conn = open_one();
    if (!conn) {
        // The slot goes back and is offered to the first waiter, which would otherwise sleep on
        // although there is room for a connection.
        std::lock_guard lock(mutex_);
        --open_;
        slot_freed_locked();
        return std::unexpected(conn.error());
    }
    return Lease(*this, std::move(*conn));
}

void Pool::give_back(Conn conn) {
    // A borrower that left a transaction open must not hand it to the next one.
    bool healthy = true;
    // Autocommit is off while a transaction is open. tryExec returns a code instead of throwing,
    // which matters because this runs from the destructor of Lease; a failed rollback retires the
    // connection.
    if (!sqlite3_get_autocommit(conn.db->getHandle())) healthy = conn.db->tryExec("ROLLBACK") == SQLITE_OK;

    const auto now = Clock::now();
    std::unique_lock lock(mutex_);
    // Does not call expired(), whose idle check would count the time the connection was lent as
    // idle time.
    const bool lifetime_over = settings_.max_lifetime > std::chrono::milliseconds::zero() &&
                               now - conn.created > settings_.max_lifetime;
    if (closed_ || !healthy || lifetime_over) {
        --open_;
        if (closed_) {
            all_returned_.notify_all();
        } else {
            slot_freed_locked();
        }
        lock.unlock();
        conn.close();
        return;
    }
    conn.idle_since = now;
    if (!waiters_.empty()) {
        // Handed straight to the longest waiter, skipping the idle list, so no newcomer can take
        // it first. open_ stays the same, as the connection is simply lent again.
        Waiter* next = waiters_.front();
        waiters_.pop_front();
        next->conn = std::move(conn);
        // Notified with the lock held: once it is released, the waiter may return and destroy this
        // condition variable.
        next->cv.notify_one();
        return;
    }
    idle_.push_back(std::move(conn));
}

void Pool::slot_freed_locked() {
    if (waiters_.empty() || open_ >= max_) return;
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    // Counted on the waiter's behalf before it wakes: with a maximum of 4 and open_ at 3, it
    // becomes 4 here and no one else can claim the slot.
    ++open_;
    next->may_open = true;
    next->cv.notify_one();
}

void Pool::reap_loop(std::stop_token stop) {
    using std::chrono::milliseconds;
    // The shortest limit in use sets the pace: an idle timeout of 10 minutes and a lifetime of 30
    // give a pass every 10 minutes, so a connection can outlive its limit by up to about one
    // period.
    milliseconds period = milliseconds::max();
    for (auto limit : {settings_.idle_timeout, settings_.max_lifetime})
        if (limit > milliseconds::zero()) period = std::min(period, limit);
    if (period == milliseconds::max()) return;  // nothing ever expires

    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // The predicate never holds, so a plain notification does not end the wait; the end of the
        // period or a stop request does.
        wake_reaper_.wait_until(lock, stop, deadline_after(period), [] { return false; });
        if (stop.stop_requested() || closed_) return;

        std::deque<Conn> stale;
        const auto now = Clock::now();
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (expired(*it, now)) {
                stale.push_back(std::move(*it));
                it = idle_.erase(it);
                --open_;
            } else {
                ++it;
            }
        }
        // Closing can touch the disk, so it happens unlocked, after the stale connections have
        // left the idle list.
        lock.unlock();
        close_all(stale);
        lock.lock();

        // Keep the minimum open.
        while (!closed_ && open_ < min_) {
            ++open_;
            lock.unlock();
            auto conn = open_one();
            lock.lock();
            // A failed open is not retried at once; the next pass tries again. If the pool was
            // closed meanwhile, the new connection is dropped.
            if (!conn || closed_) {
                --open_;
                // close() may be waiting for this very slot to leave open_.
                if (closed_) all_returned_.notify_all();
                break;
            }
            // Waiters come before the idle list, as in give_back.
            if (!waiters_.empty()) {
                Waiter* next = waiters_.front();
                waiters_.pop_front();
                next->conn = std::move(*conn);
                next->cv.notify_one();
            } else {
                idle_.push_back(std::move(*conn));
            }
        }
    }
}

// Waits without a deadline, so the calling thread must not hold a Lease: it would wait for itself.
// A second call finds nothing idle and only waits for open_ to reach zero.
void Pool::close() {
    std::deque<Conn> idle;
    std::unique_lock lock(mutex_);
    closed_ = true;
    for (Waiter* w : waiters_) {
        w->closed = true;
        w->cv.notify_one();
    }
    // Emptied under the same lock that sets closed_, so a connection returned later is not handed
    // to a waiter already told to give up.
    waiters_.clear();
    idle.swap(idle_);
    // Idle connections leave the count here; lent ones leave it when their Lease is destroyed.
    open_ -= idle.size();
    wake_reaper_.notify_all();
    lock.unlock();
    close_all(idle);
    lock.lock();
    all_returned_.wait(lock, [&] { return open_ == 0; });
}

bool Pool::is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// Counts lent connections and those still being opened as well as idle ones.
std::size_t Pool::size() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t Pool::idle() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace velkora::infra::db::detail
