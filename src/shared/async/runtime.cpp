#include "shared/async/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace velkora::shared {

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(io_)) {
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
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
