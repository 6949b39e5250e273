/*
 * Counts running work, passes one stop on to the spawned children and lets callers wait for the
 * count to reach zero. spawn and join raise the count; a child's completion handler or a Member's
 * release lowers it, and reaching zero rings the registered waiters, which then check again. One
 * mutex guards this shared State and is released before bells, end callbacks or cancellations run.
 * stoppable works without a group: it turns the caller's cancellation into a single stop request
 * and still waits for the task to end.
 */
#include "shared/async/task_group.hpp"

#include "shared/async/wake_signal.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace velkora::shared {

namespace asio = boost::asio;

namespace {

// One spawned child: its cancellation signal is touched only on its executor.
struct Child {
    explicit Child(asio::any_io_executor ex) : executor(std::move(ex)) {}
    asio::any_io_executor executor;
    asio::cancellation_signal signal;
    // Set by the completion handler on the executor, so a stop that arrives there later leaves the
    // finished coroutine alone.
    bool ended = false;
};

}  // namespace

struct TaskGroup::State {
    std::mutex mutex;
    // Children and joined members together, so it can be larger than children.size().
    std::size_t running = 0;
    bool stopping = false;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::shared_ptr<Child>> children;
    std::map<std::uint64_t, WakeSignal> waiters;

    void enter() {
        std::lock_guard lock(mutex);
        ++running;
    }

    void leave() noexcept {
        // Bells are copied under the lock and rung after it. With two running, the first leave
        // makes the count 1 and rings nothing; the second makes it 0 and rings every waiter.
        std::vector<WakeSignal> bells;
        {
            std::lock_guard lock(mutex);
            if (--running == 0)
                for (const auto& [_, bell] : waiters) bells.push_back(bell);
        }
        for (const auto& bell : bells) bell.ring();
    }

    bool idle() {
        std::lock_guard lock(mutex);
        return running == 0;
    }

    // Registers a waiter unless the group is idle already; the id unregisters it.
    std::optional<std::uint64_t> add_waiter(const WakeSignal& bell) {
        // Check and registration share one lock, so the last leave cannot slip between them: it is
        // either seen here or finds the bell in the map.
        std::lock_guard lock(mutex);
        if (running == 0) return std::nullopt;
        const auto id = next_id++;
        waiters.emplace(id, bell);
        return id;
    }

    void remove_waiter(std::uint64_t id) {
        std::lock_guard lock(mutex);
        waiters.erase(id);
    }
};

TaskGroup::TaskGroup() : state_(std::make_shared<State>()) {}

bool TaskGroup::spawn(const asio::any_io_executor& executor, asio::awaitable<void> task, OnEnd on_end) const {
    auto child = std::make_shared<Child>(executor);
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        // The refused task is destroyed without having started, and on_end is not called for it.
        if (state_->stopping) return false;
        id = state_->next_id++;
        // Registered and counted before the coroutine starts, so a stop or wait_idle right after
        // spawn already includes it.
        state_->children.emplace(id, child);
        ++state_->running;
    }
    auto done = [state = state_, id, child, on_end = std::move(on_end)](std::exception_ptr error) mutable {
        child->ended = true;
        {
            std::lock_guard lock(state->mutex);
            state->children.erase(id);
        }
        // Runs before leave, so whoever waits for the group to be idle also waits for this
        // callback.
        if (on_end) on_end(error);
        state->leave();
        // The signal holds the coroutine's cancellation state, which the coroutine's last steps
        // after this handler may still touch: it goes only after them.
        auto executor = child->executor;
        asio::post(executor, [child = std::move(child)] {});
    };
    // Bound to the child's executor, so that the cancellation reaches the coroutine there too.
    asio::co_spawn(executor, std::move(task),
                   asio::bind_cancellation_slot(child->signal.slot(), asio::bind_executor(executor, std::move(done))));
    return true;
}

void TaskGroup::stop() const {
    std::vector<std::shared_ptr<Child>> live;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->stopping = true;
        for (const auto& [_, child] : state_->children) live.push_back(child);
    }
    // Outside the lock, because dispatch may run the emit inline and a child ending there takes
    // the same mutex in its handler.
    for (auto& child : live) {
        auto executor = child->executor;
        asio::dispatch(executor, [child = std::move(child)] {
            if (!child->ended) child->signal.emit(asio::cancellation_type::terminal);
        });
    }
}

bool TaskGroup::stopping() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopping;
}

// A member counts as running but has no cancellation signal: stop does not reach it, and wait_idle
// waits until it is released. Joining still works after stop.
TaskGroup::Member TaskGroup::join() const {
    state_->enter();
    return Member(state_);
}

std::size_t TaskGroup::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

void TaskGroup::Member::release() noexcept {
    if (!state_) return;
    state_->leave();
    state_.reset();
}

TaskGroup::Member& TaskGroup::Member::operator=(Member&& other) noexcept {
    // Without this check a self-move would give up the count it is meant to keep.
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

TaskGroup::Member::~Member() { release(); }

namespace {

// Unregisters a waiter however its wait ends.
struct WaiterRegistration {
    // A plain reference is enough, as the waiting coroutine's own shared_ptr outlives this object.
    TaskGroup::State& state;
    std::uint64_t id;
    ~WaiterRegistration() { state.remove_waiter(id); }
};

asio::awaitable<bool> wait_until_idle(std::shared_ptr<TaskGroup::State> state,
                                      std::optional<std::chrono::milliseconds> timeout) {
    auto executor = co_await asio::this_coro::executor;
    WakeSignal bell(executor);
    const auto id = state->add_waiter(bell);
    if (!id) co_return true;
    WaiterRegistration registration{*state, *id};

    // The deadline rings the same bell: one wait, no race between two completions.
    auto timed_out = std::make_shared<std::atomic<bool>>(false);
    std::optional<asio::steady_timer> deadline;
    if (timeout) {
        deadline.emplace(executor, *timeout);
        deadline->async_wait([timed_out, bell](boost::system::error_code ec) {
            if (ec) return;
            timed_out->store(true);
            bell.ring();
        });
    }
    // Without the cancel, a wait that ends early would leave its timer to the destructor alone;
    // declared after the timer, this runs before it is destroyed.
    struct CancelDeadline {
        std::optional<asio::steady_timer>& timer;
        ~CancelDeadline() {
            if (timer) timer->cancel();
        }
    } cancel_deadline{deadline};
    for (;;) {
        // Idle is tested before the deadline, so a group that empties just as time runs out still
        // gives true. A ring is only a hint: a new spawn may have raised the count again, and then
        // the wait goes on.
        if (state->idle()) co_return true;
        if (timed_out->load()) co_return false;
        co_await bell.wait();
    }
}

}  // namespace

asio::awaitable<bool> TaskGroup::wait_idle(std::chrono::milliseconds timeout) const {
    co_return co_await wait_until_idle(state_, timeout);
}

asio::awaitable<void> TaskGroup::wait_idle() const { co_await wait_until_idle(state_, std::nullopt); }

// Runs the work on the caller's own executor.
asio::awaitable<void> stoppable(asio::awaitable<void> work, std::function<void()> request_stop) {
    auto executor = co_await asio::this_coro::executor;
    co_await stoppable(std::move(executor), std::move(work), std::move(request_stop));
}

asio::awaitable<void> stoppable(asio::any_io_executor executor, asio::awaitable<void> work,
                                std::function<void()> request_stop) {
    struct Outcome {
        std::atomic<bool> ended{false};
        // The atomic store that follows publishes it to the caller, which may be on another
        // thread.
        std::exception_ptr error;  // written before `ended`
    };
    auto outcome = std::make_shared<Outcome>();
    WakeSignal done(co_await asio::this_coro::executor);
    // No cancellation slot: the caller's cancellation never reaches `work`'s operations. (Nor
    // does it cross executors as a co_spawn's forwarded cancellation, which this Asio may
    // deliver after the spawned task has gone.)
    asio::co_spawn(executor, std::move(work), [outcome, done](std::exception_ptr error) {
        outcome->error = error;
        outcome->ended.store(true);
        done.ring();
    });
    bool stop_sent = false;
    // A cancelled wait does not end the loop; only the work's end does, so whatever the work
    // refers to in the caller stays alive until then.
    while (!outcome->ended.load()) {
        bool cancelled = false;
        try {
            co_await done.wait();
        } catch (const boost::system::system_error&) {
            cancelled = true;
        }
        if (cancelled) {
            // Handled: later waits of this task must not fail for the same cancellation.
            co_await asio::this_coro::reset_cancellation_state();
            // A second cancellation is absorbed without calling request_stop again.
            if (!std::exchange(stop_sent, true) && request_stop) request_stop();
        }
    }
    // The work's exception surfaces here, in the caller; the cancellation itself is not rethrown.
    if (outcome->error) std::rethrow_exception(outcome->error);
}

}  // namespace velkora::shared
