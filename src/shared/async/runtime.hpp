#pragma once
// The runtime: one io_context run by a pool of threads for the server's own tasks and the API,
// one io_context per thread for station connections, and a separate pool for blocking work
// (SQLite statements, bcrypt) that coroutines await without holding a runtime thread.
// Stations are spread over their contexts (next_station_context): a station's reader, writer
// and storage hand-backs then meet on one thread, with no strand and no hand-off between
// threads. API work stays on the shared pool: a large answer built there takes no station's
// thread, and any free pool thread takes the next request.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace velkora::shared {

namespace asio = boost::asio;

class Runtime {
public:
    // threads == 0: one per CPU the process may run on.
    explicit Runtime(unsigned threads = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The shared context: the server's own tasks and the API run here.
    asio::io_context& context() { return io_; }
    asio::io_context::executor_type executor() { return io_.get_executor(); }

    // The station contexts in turn, for new station connections.
    asio::io_context& next_station_context();
    std::size_t station_contexts() const { return stations_.size(); }

    // Stops the contexts and joins the threads (idempotent).
    void stop();

private:
    struct Context : asio::io_context {
        Context() = default;
        explicit Context(int concurrency_hint) : asio::io_context(concurrency_hint) {}
        using asio::io_context::shutdown;
    };
    Context io_;
    std::vector<std::unique_ptr<Context>> stations_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> next_{0};
};

// The runtime whose shared context runs `executor` (it registers itself there), or null when that
// context is not a runtime's or its runtime has one thread.
Runtime* runtime_of(const asio::any_io_executor& executor);

class BlockingPool {
public:
    explicit BlockingPool(unsigned threads = 4) : pool_(threads) {}
    ~BlockingPool() { pool_.join(); }
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    asio::thread_pool::executor_type executor() { return pool_.get_executor(); }
    void join() { pool_.join(); }

private:
    asio::thread_pool pool_;
};

namespace detail {

// A non-owning reference to the work handed to the blocking pool.
class BlockingJob {
public:
    template <typename F>
    explicit BlockingJob(F& f) : obj_(&f), call_([](void* o) { (*static_cast<F*>(o))(); }) {}
    void operator()() const { call_(obj_); }

private:
    void* obj_;
    void (*call_)(void*);
};

// The one place that hops to the pool and back: compiled once instead of once per kind of work.
asio::awaitable<void> run_blocking_core(BlockingPool& pool, BlockingJob job);

}  // namespace detail

// Runs `fn` on the blocking pool and resumes the caller on its own executor with the result
// (or the exception `fn` threw).
template <typename Fn>
    requires std::is_void_v<std::invoke_result_t<Fn&>>
asio::awaitable<void> run_blocking(BlockingPool& pool, Fn fn) {
    co_await detail::run_blocking_core(pool, detail::BlockingJob(fn));
}

template <typename Fn>
asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(BlockingPool& pool, Fn fn) {
    std::optional<std::invoke_result_t<Fn&>> result;
    auto job = [&] { result.emplace(fn()); };
    co_await detail::run_blocking_core(pool, detail::BlockingJob(job));
    co_return std::move(*result);
}

}  // namespace velkora::shared
