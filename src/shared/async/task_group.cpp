#include "shared/async/task_group.hpp"

#include "shared/async/wake_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <optional>

namespace velkora::shared {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

struct TaskGroup::State {
    std::mutex mutex;
    std::size_t running = 0;
    std::optional<WakeSignal> waiter;
};

TaskGroup::TaskGroup() : state_(std::make_shared<State>()) {}

TaskGroup::Member TaskGroup::join() const {
    std::lock_guard lock(state_->mutex);
    ++state_->running;
    return Member(state_);
}

std::size_t TaskGroup::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void TaskGroup::Member::release() noexcept {
    if (!state_) return;
    std::optional<WakeSignal> bell;
    {
        std::lock_guard lock(state_->mutex);
        if (--state_->running == 0) bell = state_->waiter;
    }
    if (bell) bell->ring();
    state_.reset();
}

TaskGroup::Member& TaskGroup::Member::operator=(Member&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

TaskGroup::Member::~Member() { release(); }

namespace {

asio::awaitable<bool> wait_until_idle(std::shared_ptr<TaskGroup::State> state, std::chrono::milliseconds timeout);

}  // namespace

asio::awaitable<bool> TaskGroup::wait_idle(std::chrono::milliseconds timeout) const {
    // On a strand of its own: the doorbell and the deadline complete on any runtime thread, and
    // `a || b` must not see them race.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, wait_until_idle(state_, timeout), asio::use_awaitable);
}

namespace {

asio::awaitable<bool> wait_until_idle(std::shared_ptr<TaskGroup::State> state, std::chrono::milliseconds timeout) {
    auto executor = co_await asio::this_coro::executor;
    WakeSignal bell(executor);
    {
        std::lock_guard lock(state->mutex);
        if (state->running == 0) co_return true;
        state->waiter = bell;
    }
    struct Unregister {
        TaskGroup::State& state;
        ~Unregister() {
            std::lock_guard lock(state.mutex);
            state.waiter.reset();
        }
    } unregister{*state};

    asio::steady_timer deadline(executor, timeout);
    for (;;) {
        auto woken = co_await (bell.wait() || deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
        {
            std::lock_guard lock(state->mutex);
            if (state->running == 0) co_return true;
        }
        if (woken.index() == 1) co_return false;
    }
}

}  // namespace

}  // namespace velkora::shared
