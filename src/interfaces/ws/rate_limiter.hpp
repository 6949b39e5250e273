#pragma once
// Per-IP limit on new TCP connections over a sliding window (monotonic clock).
#include "shared/concurrent/sharded_map.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace velkora::ws {

class WsRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    WsRateLimiter(std::uint32_t max_per_window, Clock::duration window = std::chrono::seconds(60))
        : max_per_window_(max_per_window), window_(window) {}

    // True when a connection from `ip` may proceed (and is counted); a refusal is not counted.
    bool check(std::string_view ip) { return check(ip, Clock::now()); }
    bool check(std::string_view ip, Clock::time_point now);

    // Addresses currently tracked (for tests of the pruning).
    std::size_t tracked_addresses() const { return connections_.size(); }

private:
    void prune(Clock::time_point now);

    shared::ShardedMap<std::string, std::deque<Clock::time_point>> connections_;
    std::uint32_t max_per_window_;
    Clock::duration window_;
    std::atomic<std::uint64_t> checks_since_prune_{0};
    std::atomic<Clock::rep> last_prune_{0};
};

}  // namespace velkora::ws
