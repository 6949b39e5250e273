#pragma once
// The analytics reads: aggregate statements over `charge_points` and `transactions`, so a
// request never loads the stored sessions themselves, only their sums. Stored times are RFC 3339
// text in UTC with "+00:00" and the shortest fraction, which sorts as the instants do, so the
// time bounds compare as text and the calendar parts are substrings.
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

namespace velkora::http::analytics {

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

// Completed sessions stopped at or after each start (no upper bound).
SummaryFigures read_summary(SQLite::Database& db, shared::UtcTime today_start, shared::UtcTime month_start);

struct StationTotals {
    std::string id;
    std::string vendor;
    std::string model;
    std::string status;
    std::optional<shared::UtcTime> last_heartbeat;
    std::uint64_t completed_transactions = 0;
    std::int64_t energy_wh = 0;
};

// Every station in id order, with the count and energy of its completed sessions of all time.
std::vector<StationTotals> read_station_totals(SQLite::Database& db);

struct DayTotals {
    std::string day;  // "YYYY-MM-DD" of stopped_at
    std::uint64_t transactions = 0;
    std::int64_t revenue = 0;
    std::int64_t energy_wh = 0;
};

// Completed sessions stopped at or after `since` (none: all), by UTC day, in day order.
std::vector<DayTotals> read_completed_by_day(SQLite::Database& db, std::optional<shared::UtcTime> since);

// The currency of the latest-stopped completed session since `since` that has one; of equal stop
// times the newest session's.
std::optional<std::string> read_latest_currency(SQLite::Database& db, std::optional<shared::UtcTime> since);

struct HourTotals {
    std::uint32_t hour = 0;  // 0..23, UTC
    std::uint64_t transactions = 0;
    std::int64_t energy_wh = 0;
};

// Sessions of any status started at or after `since` (none: all), by UTC hour of the start.
std::vector<HourTotals> read_starts_by_hour(SQLite::Database& db, std::optional<shared::UtcTime> since);

}  // namespace velkora::http::analytics
