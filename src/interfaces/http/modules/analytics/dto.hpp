#pragma once
// The dashboard's analytics: answer records, query records and the bucket labels (UTC calendar
// day, ISO week, month) of the revenue and energy feeds. Money in minor units, energy in Wh.
#include "interfaces/http/common/api_response.hpp"
#include "shared/time/rfc3339.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::http {
class QueryReader;
}

namespace velkora::http::analytics {

struct AnalyticsSummary {
    std::uint64_t total_stations = 0;
    std::uint64_t stations_online = 0;
    std::uint64_t stations_offline = 0;
    std::uint64_t active_transactions = 0;
    std::uint64_t transactions_today = 0;
    std::int64_t revenue_today = 0;
    std::int64_t revenue_month = 0;
    std::int64_t energy_today_wh = 0;
    std::int64_t energy_month_wh = 0;
    std::string currency = "UZS";
};
void to_json(Json& j, const AnalyticsSummary& s);

struct StationUptimeEntry {
    std::string charge_point_id;
    std::string vendor;
    std::string model;
    std::string status;  // as stored
    bool is_connected = false;
    std::optional<std::string> last_heartbeat;           // left out when absent
    std::optional<std::int64_t> seconds_since_heartbeat;  // left out when absent
    std::uint64_t total_transactions = 0;
    std::int64_t total_energy_wh = 0;
};
void to_json(Json& j, const StationUptimeEntry& e);

struct StationUptimeResponse {
    std::vector<StationUptimeEntry> stations;
};
void to_json(Json& j, const StationUptimeResponse& r);

struct RevenueBucket {
    std::string period;
    std::int64_t revenue = 0;
    std::uint64_t transaction_count = 0;
};
struct RevenueResponse {
    std::string granularity;
    std::vector<RevenueBucket> buckets;
    std::int64_t total_revenue = 0;
    std::string currency = "UZS";
};
void to_json(Json& j, const RevenueResponse& r);

struct EnergyBucket {
    std::string period;
    std::int64_t energy_wh = 0;
    std::uint64_t transaction_count = 0;
};
struct EnergyResponse {
    std::string granularity;
    std::vector<EnergyBucket> buckets;
    std::int64_t total_energy_wh = 0;
};
void to_json(Json& j, const EnergyResponse& r);

struct PeakHourEntry {
    std::uint32_t hour = 0;
    std::uint64_t transaction_count = 0;
    std::int64_t energy_wh = 0;
};
struct PeakHoursResponse {
    std::vector<PeakHourEntry> hours;  // exactly 24, hours 0..23
    std::uint32_t busiest_hour = 23;
};
void to_json(Json& j, const PeakHoursResponse& r);

struct PeriodParams {
    std::optional<std::string> period;  // absent: "day"

    static PeriodParams read_query(QueryReader& reader);
};

struct PeakHoursParams {
    std::optional<std::uint32_t> days;  // absent: 30

    static PeakHoursParams read_query(QueryReader& reader);
};

// Look-back of the revenue and energy feeds: 90 days for "week", 365 for "month", else 30
// (the text compares exactly, case included).
std::chrono::seconds period_window(std::string_view period);

// "2025-W01" (ISO week-numbering year) for "week", "2025-03" for "month", else "2025-03-07".
std::string bucket_key(std::string_view period, shared::UtcTime time);

// The hour with the most starts; the latest of equal maxima wins (23 when all are 0).
std::uint32_t busiest_hour(const std::vector<PeakHourEntry>& hours);

// now minus `window`, or none when that lies before the earliest instant the clock can hold.
std::optional<shared::UtcTime> window_start(shared::UtcTime now, std::chrono::seconds window);

}  // namespace velkora::http::analytics
