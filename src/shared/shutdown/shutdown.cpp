#include "shared/shutdown/shutdown.hpp"

#include "shared/async/wake_signal.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <map>
#include <mutex>

namespace velkora::shared {

namespace asio = boost::asio;

namespace detail {

struct ShutdownState {
    std::atomic<bool> fired{false};
    std::mutex mutex;
    bool closed = false;  // every ShutdownSignal copy is gone
    std::uint64_t next_waiter = 0;
    std::map<std::uint64_t, WakeSignal> waiters;

    // Wakes every waiter; called by the first trigger and by the close.
    void wake_all(bool close) {
        std::map<std::uint64_t, WakeSignal> woken;
        {
            std::lock_guard lock(mutex);
            if (close) closed = true;
            woken.swap(waiters);
        }
        for (const auto& [_, bell] : woken) bell.ring();
    }
};

}  // namespace detail

namespace {

const log::Logger kLog("shutdown");

asio::awaitable<void> wait_on(std::shared_ptr<detail::ShutdownState> state) {
    if (state->fired.load()) co_return;
    WakeSignal bell(co_await asio::this_coro::executor);
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state->mutex);
        // Re-checked under the lock: a trigger between the first check and here has either
        // set the flag already or will find this waiter in the map.
        if (state->fired.load() || state->closed) co_return;
        id = state->next_waiter++;
        state->waiters.emplace(id, bell);
    }
    // A woken waiter was taken out already; a cancelled one is still listed.
    struct Unregister {
        detail::ShutdownState& state;
        std::uint64_t id;
        ~Unregister() {
            std::lock_guard lock(state.mutex);
            state.waiters.erase(id);
        }
    } unregister{*state, id};
    co_await bell.wait();
}

}  // namespace

struct ShutdownSignal::Owner {
    explicit Owner(std::shared_ptr<detail::ShutdownState> s) : state(std::move(s)) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    ~Owner() { state->wake_all(true); }
    std::shared_ptr<detail::ShutdownState> state;
};

ShutdownSignal::ShutdownSignal()
    : state_(std::make_shared<detail::ShutdownState>()), owner_(std::make_shared<Owner>(state_)) {}

void ShutdownSignal::trigger() const {
    if (state_->fired.exchange(true)) return;
    kLog.info("🛑 Shutdown signal triggered");
    state_->wake_all(false);
}

bool ShutdownSignal::is_triggered() const noexcept { return state_->fired.load(); }

ShutdownNotified ShutdownSignal::notified() const { return ShutdownNotified(state_); }

asio::awaitable<void> ShutdownSignal::wait() const { return wait_on(state_); }

asio::awaitable<void> ShutdownNotified::wait() && { return wait_on(std::move(state_)); }

}  // namespace velkora::shared
