#pragma once
// The pooled SQLite handle every repository, the migrations and the health check share.
//
//   auto db = init_database("sqlite://./ocpp.db?mode=rwc", settings);       // DbResult<DbConnection>
//   DbResult<int> n = co_await db->run([&](SQLite::Database& c) {
//       return c.execAndGet("SELECT count(*) FROM charge_points").getInt();
//   });
//
// The work runs on the pool's own worker threads, never on a runtime thread. A SQLite::Exception
// thrown by the work becomes a DbError of the kind passed (query by default); the work may also return
// a DbResult<T> of its own, which is passed through. Work must not call back into the same
// DbConnection (it would borrow a second connection and can deadlock a pool of one).
//
// Pass `run` a lambda that captures by reference ([&]) or a named lambda: g++ 12 destroys the
// by-value captures of a lambda temporary inside a co_await expression twice.
#include "infrastructure/database/db_error.hpp"
#include "shared/async/runtime.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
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

    // From the configuration's whole seconds; values too large for the clock are capped.
    static PoolSettings from_seconds(std::uint32_t max_connections, std::uint32_t min_connections,
                                     std::uint64_t connect_timeout_seconds, std::uint64_t idle_timeout_seconds,
                                     std::uint64_t max_lifetime_seconds);
};

namespace detail {

class Pool;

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

enum class Scope { statement, transaction };

// Borrows a connection, runs `work` (inside BEGIN IMMEDIATE ... COMMIT for Scope::transaction) and
// gives the connection back. Errors: acquiring, an exception of the work, or the commit.
DbResult<void> with_connection(Pool& pool, WorkRef work, Scope scope, DbErrorKind on_error);
shared::BlockingPool& workers(Pool& pool);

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

}  // namespace detail

class DbConnection {
public:
    // Runs `fn(SQLite::Database&)` on a pooled connection, on the calling thread. For start-up code
    // and tests; never call it on a runtime thread.
    template <typename Fn>
    DbResult<detail::WorkValue<Fn>> run_sync(Fn&& fn, DbErrorKind on_error = DbErrorKind::query) const {
        return invoke(fn, detail::Scope::statement, on_error);
    }

    // As run_sync, inside one transaction: committed when `fn` returns a value (or a DbResult holding
    // one), rolled back when it returns an error or throws.
    template <typename Fn>
    DbResult<detail::WorkValue<Fn>> run_in_transaction_sync(Fn&& fn,
                                                            DbErrorKind on_error = DbErrorKind::execution) const {
        return invoke(fn, detail::Scope::transaction, on_error);
    }

    // Awaitable forms: the work runs on the pool's worker threads and the caller resumes on its own
    // executor. `fn` may capture the caller's locals by reference.
    template <typename Fn>
    shared::asio::awaitable<DbResult<detail::WorkValue<Fn>>> run(Fn fn,
                                                                DbErrorKind on_error = DbErrorKind::query) const {
        // A named job: g++ 12 destroys the captures of a lambda temporary in a co_await twice.
        auto job = [self = *this, &fn, on_error] { return self.invoke(fn, detail::Scope::statement, on_error); };
        co_return co_await shared::run_blocking(detail::workers(*pool_), job);
    }

    template <typename Fn>
    shared::asio::awaitable<DbResult<detail::WorkValue<Fn>>> run_in_transaction(
        Fn fn, DbErrorKind on_error = DbErrorKind::execution) const {
        auto job = [self = *this, &fn, on_error] { return self.invoke(fn, detail::Scope::transaction, on_error); };
        co_return co_await shared::run_blocking(detail::workers(*pool_), job);
    }

    // Refuses new work ("Connection closed"), waits for borrowed connections to come back and closes
    // every connection. Idempotent; every copy of the handle sees the pool closed.
    void close() const;
    bool is_closed() const;

    // Open connections (lent out and idle) and the idle ones, for the health check and tests.
    std::size_t size() const;
    std::size_t idle() const;
    const PoolSettings& settings() const;

private:
    friend DbResult<DbConnection> init_database(std::string_view url, const PoolSettings& settings);
    explicit DbConnection(std::shared_ptr<detail::Pool> pool) : pool_(std::move(pool)) {}

    template <typename Fn>
    DbResult<detail::WorkValue<Fn>> invoke(Fn& fn, detail::Scope scope, DbErrorKind on_error) const {
        using Raw = std::invoke_result_t<Fn&, SQLite::Database&>;
        using Value = detail::WorkValue<Fn>;
        std::optional<DbResult<Value>> out;
        auto body = [&](SQLite::Database& c) -> bool {
            if constexpr (detail::Unwrap<Raw>::is_result) {
                out.emplace(fn(c));
                return out->has_value();
            } else if constexpr (std::is_void_v<Raw>) {
                fn(c);
                out.emplace();
                return true;
            } else {
                out.emplace(fn(c));
                return true;
            }
        };
        if (auto status = detail::with_connection(*pool_, detail::WorkRef(body), scope, on_error); !status)
            return std::unexpected(std::move(status.error()));
        return std::move(*out);
    }

    std::shared_ptr<detail::Pool> pool_;
};

// Opens the pool named by the URL ("sqlite://{path}?mode=rwc") with its first connections open.
// Every failure is a DbError of the connection kind. Blocks while the connections open.
DbResult<DbConnection> init_database(std::string_view url, const PoolSettings& settings);

}  // namespace velkora::infra::db
