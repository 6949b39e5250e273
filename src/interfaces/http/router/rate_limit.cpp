/*
 * Limits requests per key by storing a single time point for each, the TAT, instead of a counter.
 * An admitted request moves it forward by one period, and a request is refused once it runs too
 * far ahead of now. The middleware uses the peer's IP as key and turns the decision into headers
 * or a 429. One mutex guards the map and the prune time.
 */
#include "interfaces/http/router/rate_limit.hpp"

#include "shared/logging/log.hpp"

#include <algorithm>

namespace velkora::http {

RateQuota RateQuota::per_minute(std::uint32_t per_minute) {
    std::uint32_t n = std::max<std::uint32_t>(1, per_minute);
    // Whole-second division: 7 per minute gives 60 / 7 = 8 s with a burst of 7, and 0 counts as 1,
    // giving 60 s. From 60 up the period stays at 1 s and just the burst grows.
    std::uint32_t seconds = std::max<std::uint32_t>(1, 60 / n);
    return RateQuota{std::chrono::seconds(seconds), n};
}

RateLimiter::RateLimiter(RateQuota quota) : quota_(quota) {}

RateLimiter::Decision RateLimiter::check(std::string_view key, Clock::time_point now) {
    const auto period = quota_.period;
    // With a burst of 5 and a period of 12 s this is 48 s. Five requests at one instant find the
    // TAT 0, 12, 24, 36 and 48 s ahead and pass; the sixth finds 60 s and must wait 12 s.
    const auto tolerance = period * (quota_.burst - 1);  // how far ahead of now the TAT may run
    std::lock_guard lock(mutex_);
    prune(now);
    auto it = tat_.find(std::string(key));
    // Taking the later of the two means idle time never earns more than a full burst.
    Clock::time_point tat = it == tat_.end() ? now : std::max(it->second, now);
    // A refusal leaves the stored TAT alone, so retrying early does not lengthen the wait.
    if (tat - now > tolerance) return Decision{false, 0, tat - tolerance - now};
    Clock::time_point next = tat + period;
    if (it == tat_.end()) tat_.emplace(std::string(key), next);
    else it->second = next;
    // In the same example the first request leaves 60 - 12 = 48 s of headroom, so 4 remain.
    auto headroom = period * quota_.burst - (next - now);
    return Decision{true, static_cast<std::uint32_t>(std::max<std::int64_t>(0, headroom / period)), {}};
}

// The caller must hold the mutex. The full scan runs at most once per refill time, and no more
// than once a second.
void RateLimiter::prune(Clock::time_point now) {
    if (now < next_prune_) return;
    // A bucket whose TAT has passed is full again: the same as no entry at all.
    std::erase_if(tat_, [now](const auto& entry) { return entry.second <= now; });
    next_prune_ = now + std::max<std::chrono::nanoseconds>(quota_.period * quota_.burst, std::chrono::seconds(1));
}

// May include refilled buckets that no prune has removed yet.
std::size_t RateLimiter::tracked_keys() const {
    std::lock_guard lock(mutex_);
    return tat_.size();
}

void log_rate_limit(std::string_view label, const RateQuota& quota) {
    log::info("🛡️  Rate limit ({}): {} req/min per IP", label, quota.burst);
}

std::shared_ptr<RateLimiter> make_rate_limiter(std::string_view label, std::uint32_t per_minute) {
    auto quota = RateQuota::per_minute(per_minute);
    log_rate_limit(label, quota);
    return std::make_shared<RateLimiter>(quota);
}

Middleware rate_limit_middleware(std::shared_ptr<RateLimiter> limiter) {
    return [limiter = std::move(limiter)](Request& request, const Handler& next) -> boost::asio::awaitable<Response> {
        // Without a peer address there is no key to count against, so the request goes no further.
        if (!request.peer) co_return Response::text(500, "Unable To Extract Key!");
        auto decision = limiter->check(request.peer->ip);
        if (!decision.allowed) {
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(decision.wait).count();
            log::info("Rate limit exceeded for {}{}, quota reset in {}s", "peer IP", " [" + request.peer->ip + "]", seconds);
            Response refused = Response::text(429, "Too Many Requests! Wait for " + std::to_string(seconds) + "s");
            refused.headers.set("x-ratelimit-after", std::to_string(seconds));
            refused.headers.set("retry-after", std::to_string(seconds));
            co_return refused;
        }
        Response response = co_await next(request);
        response.headers.set("x-ratelimit-limit", std::to_string(limiter->quota().burst));
        // The count was taken before the handler ran, so it ignores requests admitted meanwhile.
        response.headers.set("x-ratelimit-remaining", std::to_string(decision.remaining));
        co_return response;
    };
}

}  // namespace velkora::http
