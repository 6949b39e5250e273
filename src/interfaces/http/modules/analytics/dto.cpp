#include "interfaces/http/modules/analytics/dto.hpp"

#include "interfaces/http/common/query.hpp"

#include <fmt/format.h>

namespace velkora::http::analytics {

namespace {

using namespace std::chrono;

// ISO 8601: the week belongs to the year of its Thursday.
std::string iso_week_label(sys_days day) {
    const unsigned iso_weekday = weekday{day}.iso_encoding();  // Monday 1 .. Sunday 7
    const sys_days thursday = day + days{4 - static_cast<int>(iso_weekday)};
    const year iso_year = year_month_day{thursday}.year();
    const sys_days first_day = sys_days{iso_year / January / 1};
    const int week = static_cast<int>((thursday - first_day).count() / 7) + 1;
    return fmt::format("{:04}-W{:02}", static_cast<int>(iso_year), week);
}

}  // namespace

void to_json(Json& j, const AnalyticsSummary& s) {
    j = Json::object();
    j["total_stations"] = s.total_stations;
    j["stations_online"] = s.stations_online;
    j["stations_offline"] = s.stations_offline;
    j["active_transactions"] = s.active_transactions;
    j["transactions_today"] = s.transactions_today;
    j["revenue_today"] = s.revenue_today;
    j["revenue_month"] = s.revenue_month;
    j["energy_today_wh"] = s.energy_today_wh;
    j["energy_month_wh"] = s.energy_month_wh;
    j["currency"] = s.currency;
}

void to_json(Json& j, const StationUptimeEntry& e) {
    j = Json::object();
    j["charge_point_id"] = e.charge_point_id;
    j["vendor"] = e.vendor;
    j["model"] = e.model;
    j["status"] = e.status;
    j["is_connected"] = e.is_connected;
    if (e.last_heartbeat) j["last_heartbeat"] = *e.last_heartbeat;
    if (e.seconds_since_heartbeat) j["seconds_since_heartbeat"] = *e.seconds_since_heartbeat;
    j["total_transactions"] = e.total_transactions;
    j["total_energy_wh"] = e.total_energy_wh;
}

void to_json(Json& j, const StationUptimeResponse& r) {
    j = Json::object();
    j["stations"] = Json::array();
    for (const auto& entry : r.stations) j["stations"].push_back(Json(entry));
}

void to_json(Json& j, const RevenueResponse& r) {
    j = Json::object();
    j["granularity"] = r.granularity;
    j["buckets"] = Json::array();
    for (const auto& b : r.buckets) {
        Json bucket = Json::object();
        bucket["period"] = b.period;
        bucket["revenue"] = b.revenue;
        bucket["transaction_count"] = b.transaction_count;
        j["buckets"].push_back(std::move(bucket));
    }
    j["total_revenue"] = r.total_revenue;
    j["currency"] = r.currency;
}

void to_json(Json& j, const EnergyResponse& r) {
    j = Json::object();
    j["granularity"] = r.granularity;
    j["buckets"] = Json::array();
    for (const auto& b : r.buckets) {
        Json bucket = Json::object();
        bucket["period"] = b.period;
        bucket["energy_wh"] = b.energy_wh;
        bucket["transaction_count"] = b.transaction_count;
        j["buckets"].push_back(std::move(bucket));
    }
    j["total_energy_wh"] = r.total_energy_wh;
}

void to_json(Json& j, const PeakHoursResponse& r) {
    j = Json::object();
    j["hours"] = Json::array();
    for (const auto& h : r.hours) {
        Json hour = Json::object();
        hour["hour"] = h.hour;
        hour["transaction_count"] = h.transaction_count;
        hour["energy_wh"] = h.energy_wh;
        j["hours"].push_back(std::move(hour));
    }
    j["busiest_hour"] = r.busiest_hour;
}

PeriodParams PeriodParams::read_query(QueryReader& reader) {
    PeriodParams p;
    reader.read("period", p.period);
    return p;
}

PeakHoursParams PeakHoursParams::read_query(QueryReader& reader) {
    PeakHoursParams p;
    reader.read("days", p.days);
    return p;
}

std::chrono::seconds period_window(std::string_view period) {
    if (period == "week") return std::chrono::seconds(7'776'000);
    if (period == "month") return std::chrono::seconds(31'536'000);
    return std::chrono::seconds(2'592'000);
}

std::string bucket_key(std::string_view period, shared::UtcTime time) {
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
        if (!any || h.transaction_count >= most) {
            best = h.hour;
            most = h.transaction_count;
            any = true;
        }
    }
    return best;
}

std::optional<shared::UtcTime> window_start(shared::UtcTime now, std::chrono::seconds window) {
    // A window reaching before the first writable instant has no start.
    if (window > floor<seconds>(now - shared::kEarliestUtc)) return std::nullopt;
    return now - duration_cast<shared::UtcTime::duration>(window);
}

}  // namespace velkora::http::analytics
