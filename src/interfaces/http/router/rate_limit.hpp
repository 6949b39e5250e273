#pragma once
// Per-client-IP cell-rate limiter (GCRA): a bucket of `burst` requests refilled by one every
// `period`. Buckets that have refilled completely are pruned, so the map stays bounded by the
// clients active within one refill time.
#include "interfaces/http/common/http_message.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velkora::http {

struct RateQuota {
    std::chrono::nanoseconds period{std::chrono::seconds(1)};
    std::uint32_t burst = 1;

    // n = max(1, per_minute); period = max(1 s, floor(60 / n) s); burst = n.
    static RateQuota per_minute(std::uint32_t per_minute);
};

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(RateQuota quota);

    struct Decision {
        bool allowed = false;
        std::uint32_t remaining = 0;       // when allowed
        std::chrono::nanoseconds wait{0};  // when refused: until the next request is available
    };
    Decision check(std::string_view key) { return check(key, Clock::now()); }
    Decision check(std::string_view key, Clock::time_point now);

    const RateQuota& quota() const { return quota_; }
    std::size_t tracked_keys() const;

private:
    void prune(Clock::time_point now);

    RateQuota quota_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Clock::time_point> tat_;  // theoretical arrival time per key
    Clock::time_point next_prune_{};
};

// Logs "🛡️  Rate limit ({label}): {n} req/min per IP".
void log_rate_limit(std::string_view label, const RateQuota& quota);
// Builds the limiter for `per_minute` and logs its line.
std::shared_ptr<RateLimiter> make_rate_limiter(std::string_view label, std::uint32_t per_minute);

// Allowed: "x-ratelimit-limit"/"x-ratelimit-remaining" on the response. Refused: 429 with
// "Too Many Requests! Wait for {s}s" and "x-ratelimit-after"/"retry-after". No peer: 500.
Middleware rate_limit_middleware(std::shared_ptr<RateLimiter> limiter);

}  // namespace velkora::http
