#pragma once
// Runs an asynchronous operation again after failures the caller calls transient, with
// exponentially growing pauses (no jitter), logging each retry.
#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace velkora::shared {

struct RetryConfig {
    std::chrono::nanoseconds initial_delay;  // pause after the first failed attempt
    std::chrono::nanoseconds max_delay;      // upper bound of any pause
    double multiplier;                       // applied to the pause after each retry
    std::uint32_t max_attempts;              // attempts in all, the first included; at least 1
};

namespace detail {
void log_retry_succeeded(std::string_view operation, std::uint32_t attempt);
void log_retry_permanent(std::string_view operation, std::uint32_t attempt, std::uint32_t max_attempts,
                         const std::string& error);
void log_retrying(std::string_view operation, std::uint32_t attempt, std::uint32_t max_attempts,
                  const std::string& error, std::chrono::nanoseconds pause);
std::chrono::nanoseconds next_pause(std::chrono::nanoseconds pause, const RetryConfig& config);

template <class A>
struct awaitable_value;
template <class T, class E>
struct awaitable_value<boost::asio::awaitable<T, E>> {
    using type = T;
};
}  // namespace detail

// `make_attempt()` is called once per attempt and returns an asio::awaitable of a
// std::expected-like result; `is_transient(error)` is asked only while attempts remain. The
// result is the first success or the last attempt's error. The error must be fmt-formattable
// (its display text goes into the log). `operation` must outlive the call (a literal).
template <class MakeAttempt, class IsTransient>
auto retry_with_backoff(RetryConfig config, std::string_view operation, MakeAttempt make_attempt,
                        IsTransient is_transient)
    -> boost::asio::awaitable<typename detail::awaitable_value<std::invoke_result_t<MakeAttempt&>>::type> {
    auto pause = config.initial_delay;
    for (std::uint32_t attempt = 1;; ++attempt) {
        auto outcome = co_await make_attempt();
        if (outcome) {
            if (attempt > 1) detail::log_retry_succeeded(operation, attempt);
            co_return outcome;
        }
        if (attempt >= config.max_attempts || !is_transient(outcome.error())) {
            detail::log_retry_permanent(operation, attempt, config.max_attempts, fmt::to_string(outcome.error()));
            co_return outcome;
        }
        detail::log_retrying(operation, attempt, config.max_attempts, fmt::to_string(outcome.error()), pause);
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, pause);
        co_await timer.async_wait(boost::asio::use_awaitable);
        pause = detail::next_pause(pause, config);
    }
}

}  // namespace velkora::shared
