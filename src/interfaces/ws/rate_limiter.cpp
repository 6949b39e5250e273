#include "interfaces/ws/rate_limiter.hpp"

namespace velkora::ws {
namespace {
constexpr std::uint64_t kPruneEveryChecks = 4096;
}

bool WsRateLimiter::check(std::string_view ip, Clock::time_point now) {
    const bool allowed = connections_.with_entry(std::string(ip), [&](std::deque<Clock::time_point>& times) {
        while (!times.empty() && now - times.front() >= window_) times.pop_front();
        if (times.size() >= max_per_window_) return false;
        times.push_back(now);
        return true;
    });

    // Addresses whose every instant has aged out carry no information: drop them now and then,
    // so a stream of one-off addresses cannot grow the map without bound.
    const auto since = now - Clock::time_point(Clock::duration(last_prune_.load(std::memory_order_relaxed)));
    if (checks_since_prune_.fetch_add(1, std::memory_order_relaxed) + 1 >= kPruneEveryChecks || since >= window_) {
        prune(now);
    }
    return allowed;
}

void WsRateLimiter::prune(Clock::time_point now) {
    checks_since_prune_.store(0, std::memory_order_relaxed);
    last_prune_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    connections_.erase_all_if([&](const std::string&, const std::deque<Clock::time_point>& times) {
        return times.empty() || now - times.back() >= window_;
    });
}

}  // namespace velkora::ws
