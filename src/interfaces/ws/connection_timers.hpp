#pragma once
// The deadlines of one station connection and the only code that arms and cancels their
// timers. One timer per deadline, each armed at most once at a time: a busy connection re-arms
// the same timers and never makes one per frame. Used on the connection's executor only.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

namespace velkora::ws {

enum class Deadline : std::uint8_t {
    ping,     // the next Ping tick
    write,    // the write running must have left by then
    inbound,  // the unfinished inbound message must have grown by then
};

class ConnectionTimers {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConnectionTimers(const boost::asio::any_io_executor& executor)
        : slots_{Slot(executor), Slot(executor), Slot(executor)} {}

    bool armed(Deadline d) const { return slot(d).armed; }
    Clock::time_point expiry(Deadline d) const { return slot(d).timer.expiry(); }

    // `on_due()` runs when `at` passes, unless the deadline is cancelled first. Not while armed:
    // the deadline is re-armed from its own `on_due` or after it passed.
    template <class OnDue>
    void arm(Deadline d, Clock::time_point at, OnDue on_due) {
        auto& s = slot(d);
        s.armed = true;
        s.timer.expires_at(at);
        s.timer.async_wait([&s, on_due = std::move(on_due)](boost::system::error_code ec) mutable {
            s.armed = false;
            if (!ec) on_due();
        });
    }

    void cancel(Deadline d) { slot(d).timer.cancel(); }

    void cancel_all() {
        for (auto& s : slots_) s.timer.cancel();
    }

private:
    struct Slot {
        explicit Slot(const boost::asio::any_io_executor& executor) : timer(executor) {}
        boost::asio::steady_timer timer;
        bool armed = false;  // a wait is pending (or its handler is queued)
    };

    Slot& slot(Deadline d) { return slots_[static_cast<std::size_t>(d)]; }
    const Slot& slot(Deadline d) const { return slots_[static_cast<std::size_t>(d)]; }

    std::array<Slot, 3> slots_;
};

}  // namespace velkora::ws
