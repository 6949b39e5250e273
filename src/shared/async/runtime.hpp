#pragma once
// The runtime: one io_context run by a pool of threads, plus a separate pool for blocking work
// (SQLite statements, bcrypt) that coroutines await without holding a runtime thread.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <thread>
#include <type_traits>
#include <vector>

namespace velkora::shared {

namespace asio = boost::asio;

class Runtime {
public:
    // threads == 0: one per hardware thread.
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

// Runs `fn` on the blocking pool and resumes the caller on its own executor with the result
// (or the exception `fn` threw).
template <typename Fn>
asio::awaitable<std::invoke_result_t<Fn&>> run_blocking(BlockingPool& pool, Fn fn) {
    using R = std::invoke_result_t<Fn&>;
    // Named, not a temporary: g++ 12 destroys the captures of a lambda temporary inside a co_await
    // expression twice.
    auto task = [f = std::move(fn)]() mutable -> asio::awaitable<R> { co_return f(); };
    co_return co_await asio::co_spawn(pool.executor(), std::move(task), asio::use_awaitable);
}

}  // namespace velkora::shared
