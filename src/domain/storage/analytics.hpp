#pragma once
// The analytics reads: sums over stations and stored sessions, never the sessions themselves.
#include "domain/storage/store.hpp"
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora::domain {

struct SummaryFigures {
    std::uint64_t total_stations = 0;
    std::uint64_t active_transactions = 0;
    std::uint64_t transactions_today = 0;
    std::int64_t revenue_today = 0;
    std::int64_t energy_today_wh = 0;
    std::int64_t revenue_month = 0;
    std::int64_t energy_month_wh = 0;
    // Of the month's latest-stopped session that has one.
    std::optional<std::string> currency;
};

struct StationTotals {
    std::string id;
    std::string vendor;
    std::string model;
    std::string status;
    std::optional<shared::UtcTime> last_heartbeat;
    std::uint64_t completed_transactions = 0;
    std::int64_t energy_wh = 0;
};

struct DayTotals {
    std::string day;  // "YYYY-MM-DD" of stopped_at
    std::uint64_t transactions = 0;
    std::int64_t revenue = 0;
    std::int64_t energy_wh = 0;
};

struct CompletedDays {
    std::vector<DayTotals> days;  // in day order
    // The currency of the latest-stopped session among them that has one; of equal stop times
    // the newest session's.
    std::optional<std::string> currency;
};

struct HourTotals {
    std::uint32_t hour = 0;  // 0..23, UTC
    std::uint64_t transactions = 0;
    std::int64_t energy_wh = 0;
};

}  // namespace velkora::domain

namespace velkora::domain::storage::analytics {

// Completed sessions stopped at or after each start (no upper bound).
struct Summary {
    using Result = SummaryFigures;
    static constexpr Access access = Access::read;
    shared::UtcTime today_start{};
    shared::UtcTime month_start{};
};

// Every station in id order, with the count and energy of its completed sessions of all time.
struct StationTotals {
    using Result = std::vector<domain::StationTotals>;
    static constexpr Access access = Access::read;
};

// Completed sessions stopped at or after `since` (none: all), by UTC day.
struct CompletedByDay {
    using Result = CompletedDays;
    static constexpr Access access = Access::read;
    std::optional<shared::UtcTime> since;
};

// Sessions of any status started at or after `since` (none: all), by UTC hour of the start.
struct StartsByHour {
    using Result = std::vector<HourTotals>;
    static constexpr Access access = Access::read;
    std::optional<shared::UtcTime> since;
};

}  // namespace velkora::domain::storage::analytics
