#pragma once
// UTC instants and their RFC 3339 texts. Instants are compared as values, never as strings:
// the same instant has several texts (fraction digits, "Z" or "+00:00").
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace velkora::shared {

// Nanoseconds in 128 bits: 64 bits of nanoseconds end in 1677 and 2262, while stored and
// user-given times run from year 0001 to 9999 (a "never" expiry is 9999-12-31T23:59:59Z) and the
// texts keep up to nine fraction digits.
__extension__ typedef __int128 UtcRep;
using UtcTime = std::chrono::sys_time<std::chrono::duration<UtcRep, std::nano>>;

// The instants the four-digit-year texts can write: 0000-01-01T00:00:00 to the last
// nanosecond of 9999-12-31. Parsing yields nothing outside them.
inline constexpr UtcTime kEarliestUtc{std::chrono::sys_days{std::chrono::year{0} / 1 / 1}};
inline constexpr UtcTime kLatestUtc =
    UtcTime{std::chrono::sys_days{std::chrono::year{10000} / 1 / 1}} - std::chrono::nanoseconds{1};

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
