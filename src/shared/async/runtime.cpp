#include "shared/async/runtime.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sched.h>

#include <exception>

namespace velkora::shared {

namespace {

// The CPUs this process may run on (a taskset or cpuset narrows them); more runtime threads than
// that only contend for the scheduler's lock.
unsigned usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int n = CPU_COUNT(&set); n > 0) return static_cast<unsigned>(n);
    }
    return std::thread::hardware_concurrency();
}

}  // namespace

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(io_)) {
    if (threads == 0) threads = std::max(2u, usable_cpus());
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

namespace detail {

asio::awaitable<void> run_blocking_core(BlockingPool& pool, BlockingJob job) {
    // One hop to the pool and one back to the caller's executor. (A co_spawn onto the pool would
    // queue the finished job on the pool once more before handing it back, as the job finished
    // without leaving the pool thread: behind every other job waiting there.)
    std::exception_ptr failure;
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&pool, job, &failure](auto handler) {
            // Keeps the caller's context running while the job is away.
            auto back = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(pool.executor(), [job, &failure, handler = std::move(handler), back = std::move(back)]() mutable {
                try {
                    job();
                } catch (...) {
                    failure = std::current_exception();
                }
                asio::post(back.get_executor(), std::move(handler));
            });
        },
        asio::use_awaitable);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

}  // namespace velkora::shared
