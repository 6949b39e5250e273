#pragma once
// A doorbell for one waiting coroutine: ring() from any thread never blocks and coalesces
// repeated rings; wait() completes after the next ring (or at once if one is pending). The
// waiter always re-checks its own state after waking, so a spare wake-up is harmless.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>

namespace velkora::shared {

class WakeSignal {
public:
    explicit WakeSignal(boost::asio::any_io_executor executor);

    // The waiter is resumed through its executor, never inline in the ringing thread.
    void ring() const;

    // One waiter at a time. Cancellable (per-operation cancellation); then throws
    // boost::system::system_error.
    boost::asio::awaitable<void> wait() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace velkora::shared
