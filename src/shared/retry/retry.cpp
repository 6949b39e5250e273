/*
 * Holds the parts of the retry loop that need no template: its log lines and the growth of the
 * pause. After a transient failure the loop logs the pause, waits for it, and only then asks
 * next_pause for the following one.
 */
#include "shared/retry/retry.hpp"

#include "shared/logging/log.hpp"

#include <algorithm>

namespace velkora::shared::detail {
namespace {
const log::Logger kLog("retry");
}

void log_retry_succeeded(std::string_view operation, std::uint32_t attempt) {
    kLog.with(log::Level::info, "Succeeded after retry", {{"operation", operation}, {"attempt", attempt}});
}

void log_retry_permanent(std::string_view operation, std::uint32_t attempt, std::uint32_t max_attempts,
                         const std::string& error) {
    kLog.with(log::Level::warn, "Operation failed permanently",
              {{"operation", operation}, {"attempt", attempt}, {"max_attempts", max_attempts}, {"error", error}});
}

void log_retrying(std::string_view operation, std::uint32_t attempt, std::uint32_t max_attempts,
                  const std::string& error, std::chrono::nanoseconds pause) {
    // Truncates towards zero, so a pause under one millisecond is logged as 0.
    const auto retry_in_ms = std::chrono::duration_cast<std::chrono::milliseconds>(pause).count();
    kLog.with(log::Level::warn, "Transient failure, retrying\u2026",
              {{"operation", operation},
               {"attempt", attempt},
               {"max_attempts", max_attempts},
               {"error", error},
               {"retry_in_ms", retry_in_ms}});
}

std::chrono::nanoseconds next_pause(std::chrono::nanoseconds pause, const RetryConfig& config) {
    using seconds = std::chrono::duration<double>;
    const double cap = seconds(config.max_delay).count();
    // Computed in floating-point seconds and capped before the cast back, so that a large product
    // cannot overflow the nanosecond count. 500 ms times 2 gives 1 s, or 0.8 s when max_delay is
    // 800 ms.
    double next = seconds(pause).count() * config.multiplier;
    if (!(next < cap)) next = cap;  // also catches NaN
    // A negative multiplier would give a negative pause; it becomes no pause.
    next = std::max(next, 0.0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(seconds(next));
}

}  // namespace velkora::shared::detail
