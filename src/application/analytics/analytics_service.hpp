#pragma once
// The dashboard's analytics: summary, station uptime, revenue, energy and peak hours, computed
// from aggregate reads on request. Money in minor units, energy in Wh. A failed read fails the
// answer rather than giving zeros that would look like a quiet network.
#include "domain/storage/analytics.hpp"

#include <chrono>
#include <memory>
#include <string_view>

namespace velkora::app {
class SessionRegistry;
}

namespace velkora::app::analytics {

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

struct StationUptimeEntry {
    std::string charge_point_id;
    std::string vendor;
    std::string model;
    std::string status;  // as stored
    bool is_connected = false;
    std::optional<std::string> last_heartbeat;
    std::optional<std::int64_t> seconds_since_heartbeat;
    std::uint64_t total_transactions = 0;
    std::int64_t total_energy_wh = 0;
};

struct StationUptimeReport {
    std::vector<StationUptimeEntry> stations;
};

struct RevenueBucket {
    std::string period;
    std::int64_t revenue = 0;
    std::uint64_t transaction_count = 0;
};
struct RevenueReport {
    std::string granularity;
    std::vector<RevenueBucket> buckets;
    std::int64_t total_revenue = 0;
    std::string currency = "UZS";
};

struct EnergyBucket {
    std::string period;
    std::int64_t energy_wh = 0;
    std::uint64_t transaction_count = 0;
};
struct EnergyReport {
    std::string granularity;
    std::vector<EnergyBucket> buckets;
    std::int64_t total_energy_wh = 0;
};

struct PeakHourEntry {
    std::uint32_t hour = 0;
    std::uint64_t transaction_count = 0;
    std::int64_t energy_wh = 0;
};
struct PeakHoursReport {
    std::vector<PeakHourEntry> hours;  // exactly 24, hours 0..23
    std::uint32_t busiest_hour = 23;
};

class AnalyticsService {
public:
    AnalyticsService(std::shared_ptr<const domain::storage::Store> reads, std::shared_ptr<SessionRegistry> registry)
        : reads_(std::move(reads)), registry_(std::move(registry)) {}

    domain::AsyncResult<AnalyticsSummary> summary();
    domain::AsyncResult<StationUptimeReport> station_uptime();
    // `period` "day" (also anything unknown), "week" or "month".
    domain::AsyncResult<RevenueReport> revenue(std::string period);
    domain::AsyncResult<EnergyReport> energy(std::string period);
    // Starts of the last `days` days (none: 30).
    domain::AsyncResult<PeakHoursReport> peak_hours(std::optional<std::uint32_t> days);

private:
    std::shared_ptr<const domain::storage::Store> reads_;
    std::shared_ptr<SessionRegistry> registry_;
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

}  // namespace velkora::app::analytics
