#include "shared/async/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sched.h>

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

namespace {
asio::awaitable<void> run_job(BlockingJob job) {
    job();
    co_return;
}
}  // namespace

asio::awaitable<void> run_blocking_core(BlockingPool& pool, BlockingJob job) {
    co_await asio::co_spawn(pool.executor(), run_job(job), asio::use_awaitable);
}

}  // namespace detail

}  // namespace velkora::shared
