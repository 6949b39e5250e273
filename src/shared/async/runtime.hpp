#pragma once
// The runtime: one io_context run by a pool of threads, plus a separate pool for blocking work
// (SQLite statements, bcrypt) that coroutines await without holding a runtime thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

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

    asio::io_context& context() { return io_; }
    asio::io_context::executor_type executor() { return io_.get_executor(); }

    // Stops the context and joins the threads (idempotent).
    void stop();

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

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
