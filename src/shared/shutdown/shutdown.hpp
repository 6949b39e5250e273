#pragma once
// The one-shot stop notice of a running server. Every long-running loop waits on it; the stop
// fires it once. Waiting after it fired ends at once; there is no reset.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

namespace velkora::shared {

namespace detail {
struct ShutdownState;
}

// One waiter, subscribed when made (ShutdownSignal::notified).
class ShutdownNotified {
public:
    // Completes once the signal has fired, or when every ShutdownSignal copy is gone.
    // Cancellable (then throws boost::system::system_error), e.g. as the loser of `a || b`.
    boost::asio::awaitable<void> wait() &&;

private:
    friend class ShutdownSignal;
    explicit ShutdownNotified(std::shared_ptr<detail::ShutdownState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ShutdownState> state_;
};

// Copyable; copies share one state. When the last copy goes, pending waits complete.
class ShutdownSignal {
public:
    ShutdownSignal();

    // The first call logs "🛑 Shutdown signal triggered" and wakes every waiter; later calls
    // do nothing. Any thread.
    void trigger() const;
    bool is_triggered() const noexcept;

    ShutdownNotified notified() const;

    // Completes once the signal has fired (at once if it already has). Cancellable.
    boost::asio::awaitable<void> wait() const;

private:
    struct Owner;  // closes the state when the last copy goes
    std::shared_ptr<detail::ShutdownState> state_;
    std::shared_ptr<Owner> owner_;
};

// One per server start: the signal plus the configured shutdown timeout.
class ShutdownCoordinator {
public:
    explicit ShutdownCoordinator(std::chrono::seconds shutdown_timeout) : shutdown_timeout_(shutdown_timeout) {}

    ShutdownSignal signal() const { return signal_; }
    std::chrono::seconds shutdown_timeout() const noexcept { return shutdown_timeout_; }

private:
    ShutdownSignal signal_;
    std::chrono::seconds shutdown_timeout_;
};

}  // namespace velkora::shared
