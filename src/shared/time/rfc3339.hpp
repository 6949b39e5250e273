#pragma once
// UTC instants and their RFC 3339 texts. Instants are compared as values, never as strings:
// the same instant has several texts (fraction digits, "Z" or "+00:00").
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace velkora::shared {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

UtcTime utc_now();

// Stored and REST form: fraction only when non-zero (3, 6 or 9 digits), offset "+00:00".
// 2025-03-01T10:00:00+00:00, 2025-03-01T10:00:00.250+00:00
std::string format_rfc3339(UtcTime t);
// Live-event form: like format_rfc3339 but with the suffix "Z". 2025-03-01T10:00:00.123456789Z
std::string format_rfc3339_z(UtcTime t);
// Exactly three fraction digits and "Z": 2025-03-01T10:00:00.000Z
std::string format_rfc3339_millis(UtcTime t);

// RFC 3339 date-time: "T", "t" or a space between date and time, an optional fraction of any
// length (digits beyond nanoseconds are dropped), and "Z", "z" or a numeric offset, which is
// applied to give UTC. The error is a short description ("input contains invalid characters").
std::expected<UtcTime, std::string> parse_rfc3339(std::string_view text);

}  // namespace velkora::shared
