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

namespace {

// Marks the shared context of a runtime, so a server bound there finds the station contexts.
class RuntimeLink final : public asio::execution_context::service {
public:
    using key_type = RuntimeLink;
    static inline asio::execution_context::id id;

    RuntimeLink(asio::execution_context& owner, Runtime* runtime = nullptr)
        : asio::execution_context::service(owner), runtime_(runtime) {}
    Runtime* runtime() const { return runtime_; }

private:
    void shutdown() override {}
    Runtime* runtime_;
};

}  // namespace

Runtime::Runtime(unsigned threads) {
    if (threads == 0) threads = std::max(2u, usable_cpus());
    work_.push_back(asio::make_work_guard(io_));
    // With one thread, stations share it through strands as everything else does.
    if (threads > 1) {
        stations_.reserve(threads);
        // Each is run by one thread: the hint lets it keep its own posts off the shared queue.
        for (unsigned i = 0; i < threads; ++i) {
            stations_.push_back(std::make_unique<Context>(1));
            work_.push_back(asio::make_work_guard(*stations_.back()));
        }
        asio::make_service<RuntimeLink>(io_, this);
    }
    threads_.reserve(threads + stations_.size());
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
    for (auto& io : stations_) threads_.emplace_back([io = io.get()] { io->run(); });
}

Runtime::~Runtime() {
    stop();
    // A handler left in one context may own objects of another: every context drops its
    // handlers before any of them is destroyed.
    for (auto& io : stations_) io->shutdown();
    io_.shutdown();
    stations_.clear();
}

asio::io_context& Runtime::next_station_context() {
    return *stations_[next_.fetch_add(1, std::memory_order_relaxed) % stations_.size()];
}

void Runtime::stop() {
    for (auto& w : work_) w.reset();
    io_.stop();
    for (auto& io : stations_) io->stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

Runtime* runtime_of(const asio::any_io_executor& executor) {
    if (!executor) return nullptr;
    auto& context = asio::query(executor, asio::execution::context);
    if (!asio::has_service<RuntimeLink>(context)) return nullptr;
    return asio::use_service<RuntimeLink>(context).runtime();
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
