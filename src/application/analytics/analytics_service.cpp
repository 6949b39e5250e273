/*
 * Answers analytics questions by running aggregate reads against the store and shaping the rows
 * into report structs. Each request is a coroutine that works out its time bounds in UTC, awaits
 * one read, returns the read's error if it failed, and otherwise builds its report. The summary
 * and uptime reports also ask the session registry who is connected now, so they mix stored
 * figures with live ones. Revenue and energy share one path: the period text picks both the
 * look-back window and the label under which day totals are added up.
 */
#include "application/analytics/analytics_service.hpp"

#include "application/charging/session/registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace velkora::app::analytics {

namespace {

using namespace std::chrono;
using domain::DayTotals;

// Used when a read reports no currency of its own.
constexpr std::string_view kDefaultCurrency = "UZS";

// ISO 8601: the week belongs to the year of its Thursday.
std::string iso_week_label(sys_days day) {
    const unsigned iso_weekday = weekday{day}.iso_encoding();  // Monday 1 .. Sunday 7
    // The cast to int matters: from Friday to Sunday the offset is negative, and unsigned
    // arithmetic would wrap. Monday 2024-12-30 moves by +3 to Thursday 2025-01-02, one day after 1
    // January, so the label is 2025-W01 although the day itself lies in 2024.
    const sys_days thursday = day + days{4 - static_cast<int>(iso_weekday)};
    const year iso_year = year_month_day{thursday}.year();
    const sys_days first_day = sys_days{iso_year / January / 1};
    const int week = static_cast<int>((thursday - first_day).count() / 7) + 1;
    return fmt::format("{:04}-W{:02}", static_cast<int>(iso_year), week);
}

// "YYYY-MM-DD" as a calendar day; none for a text that is not one.
std::optional<sys_days> parse_day(std::string_view text) {
    unsigned m = 0, d = 0, y = 0;
    // The length is tested first, so the fixed positions read here and in digits lie inside the
    // text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t n, unsigned& out) {
        out = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return true;
    };
    if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return std::nullopt;
    const year_month_day date{year{static_cast<int>(y)}, month{m}, day{d}};
    // Refuses dates such as 2025-02-30, which the conversion to sys_days would otherwise roll over
    // to 2 March.
    if (!date.ok()) return std::nullopt;
    return sys_days{date};
}

// The sum is in minor units or Wh, depending on the value function given to fold_days.
struct Bucket {
    std::int64_t sum = 0;
    std::uint64_t count = 0;
};

// Day totals folded into the period's buckets, in label order.
template <typename Value>
std::map<std::string, Bucket> fold_days(std::string_view period, const std::vector<DayTotals>& days, Value value) {
    // The labels are zero-padded, so the map's text order is also time order. A period without any
    // day totals gets no bucket rather than a zero one.
    std::map<std::string, Bucket> buckets;
    for (const auto& day : days) {
        const auto parsed = parse_day(day.day);
        // A day that cannot be parsed keeps its raw text as the label, so its amounts still count
        // towards the totals.
        auto& bucket = buckets[parsed ? bucket_key(period, shared::UtcTime{*parsed}) : day.day];
        bucket.sum += value(day);
        bucket.count += day.transactions;
    }
    return buckets;
}

std::optional<shared::UtcTime> period_start(std::string_view period) {
    return window_start(shared::utc_now(), period_window(period));
}

}  // namespace

domain::AsyncResult<AnalyticsSummary> AnalyticsService::summary() {
    // Read once, so that the day and month bounds come from the same instant even when midnight
    // passes meanwhile.
    const auto now = shared::utc_now();
    const sys_days today = floor<days>(now);
    const year_month_day date{today};
    const shared::UtcTime today_start{today};
    const shared::UtcTime month_start{sys_days{date.year() / date.month() / 1}};

    auto figures = co_await reads_->run<domain::storage::analytics::Summary>(today_start, month_start);
    if (!figures) co_return shared::fail(std::move(figures.error()));

    AnalyticsSummary summary;
    summary.total_stations = figures->total_stations;
    summary.stations_online = registry_->session_count();
    // Sessions and stored stations are counted separately and may disagree. With 3 stations and 5
    // sessions the unsigned difference would wrap, so 0 is given.
    summary.stations_offline =
        summary.total_stations > summary.stations_online ? summary.total_stations - summary.stations_online : 0;
    summary.active_transactions = figures->active_transactions;
    summary.transactions_today = figures->transactions_today;
    summary.revenue_today = figures->revenue_today;
    summary.revenue_month = figures->revenue_month;
    summary.energy_today_wh = figures->energy_today_wh;
    summary.energy_month_wh = figures->energy_month_wh;
    summary.currency = figures->currency.value_or(std::string(kDefaultCurrency));
    co_return summary;
}

domain::AsyncResult<StationUptimeReport> AnalyticsService::station_uptime() {
    const auto now = shared::utc_now();
    auto stations = co_await reads_->run<domain::storage::analytics::StationTotals>();
    if (!stations) co_return shared::fail(std::move(stations.error()));
    const auto connected = registry_->connected_ids();

    StationUptimeReport report;
    report.stations.reserve(stations->size());
    for (auto& station : *stations) {
        StationUptimeEntry entry;
        // Must come before the id is moved into the entry on the next line.
        entry.is_connected = std::find(connected.begin(), connected.end(), station.id) != connected.end();
        entry.charge_point_id = std::move(station.id);
        entry.vendor = std::move(station.vendor);
        entry.model = std::move(station.model);
        entry.status = std::move(station.status);
        if (station.last_heartbeat) {
            entry.last_heartbeat = shared::format_rfc3339(*station.last_heartbeat);
            entry.seconds_since_heartbeat = duration_cast<seconds>(now - *station.last_heartbeat).count();
        }
        entry.total_transactions = station.completed_transactions;
        entry.total_energy_wh = station.energy_wh;
        report.stations.push_back(std::move(entry));
    }
    co_return report;
}

domain::AsyncResult<RevenueReport> AnalyticsService::revenue(std::string period) {
    auto read = co_await reads_->run<domain::storage::analytics::CompletedByDay>(period_start(period));
    if (!read) co_return shared::fail(std::move(read.error()));

    RevenueReport report;
    // Echoes the caller's text as it came: an unknown "year" is reported as such, though its
    // buckets are daily and cover 30 days.
    report.granularity = period;
    for (const auto& [label, bucket] : fold_days(period, read->days, [](const DayTotals& d) { return d.revenue; })) {
        report.buckets.push_back({label, bucket.sum, bucket.count});
        report.total_revenue += bucket.sum;
    }
    report.currency = read->currency.value_or(std::string(kDefaultCurrency));
    co_return report;
}

domain::AsyncResult<EnergyReport> AnalyticsService::energy(std::string period) {
    auto read = co_await reads_->run<domain::storage::analytics::CompletedByDay>(period_start(period));
    if (!read) co_return shared::fail(std::move(read.error()));

    EnergyReport report;
    report.granularity = period;
    for (const auto& [label, bucket] : fold_days(period, read->days, [](const DayTotals& d) { return d.energy_wh; })) {
        report.buckets.push_back({label, bucket.sum, bucket.count});
        report.total_energy_wh += bucket.sum;
    }
    co_return report;
}

domain::AsyncResult<PeakHoursReport> AnalyticsService::peak_hours(std::optional<std::uint32_t> days) {
    // Widened to 64 bits before multiplying, since a 32-bit product would wrap from 49,711 days
    // on. Without a day count the window is 30 * 86,400 seconds.
    const seconds window = days ? seconds(std::int64_t{*days} * 86'400) : seconds(2'592'000);
    auto hours =
        co_await reads_->run<domain::storage::analytics::StartsByHour>(window_start(shared::utc_now(), window));
    if (!hours) co_return shared::fail(std::move(hours.error()));

    PeakHoursReport report;
    // All hours are laid out first, so an hour without starts still appears with zeros and each
    // index equals its hour.
    report.hours.resize(24);
    for (std::uint32_t h = 0; h < 24; ++h) report.hours[h].hour = h;
    for (const auto& totals : *hours) {
        report.hours[totals.hour].transaction_count += totals.transactions;
        report.hours[totals.hour].energy_wh += totals.energy_wh;
    }
    report.busiest_hour = busiest_hour(report.hours);
    co_return report;
}

std::chrono::seconds period_window(std::string_view period) {
    if (period == "week") return std::chrono::seconds(7'776'000);
    if (period == "month") return std::chrono::seconds(31'536'000);
    return std::chrono::seconds(2'592'000);
}

std::string bucket_key(std::string_view period, shared::UtcTime time) {
    // Rounds down to the UTC day, also for times before 1970, where truncating towards zero would
    // give the following day.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    if (period == "week") return iso_week_label(day);
    if (period == "month") return fmt::format("{:04}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()));
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

std::uint32_t busiest_hour(const std::vector<PeakHourEntry>& hours) {
    std::uint32_t best = 23;
    std::uint64_t most = 0;
    bool any = false;
    for (const auto& h : hours) {
        // Accepting equal counts lets a later entry replace an earlier one: 5 starts at both 9 and
        // 17 give 17. That is the latest hour only if the list is in ascending order, as
        // peak_hours builds it.
        if (!any || h.transaction_count >= most) {
            best = h.hour;
            most = h.transaction_count;
            any = true;
        }
    }
    return best;
}

// The window is compared before it is converted or subtracted, so a huge day count ends here as
// none instead of overflowing. One that reaches back exactly to the earliest instant is still
// accepted.
std::optional<shared::UtcTime> window_start(shared::UtcTime now, std::chrono::seconds window) {
    // A window reaching before the first writable instant has no start.
    if (window > floor<seconds>(now - shared::kEarliestUtc)) return std::nullopt;
    return now - duration_cast<shared::UtcTime::duration>(window);
}

}  // namespace velkora::app::analytics
