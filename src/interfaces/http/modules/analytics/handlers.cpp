#include "interfaces/http/modules/analytics/handlers.hpp"

#include "application/charging/session/registry.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/modules/analytics/queries.hpp"

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <map>

namespace velkora::http::analytics {

namespace {

using namespace std::chrono;

constexpr std::string_view kDefaultCurrency = "UZS";
constexpr std::string_view kDefaultPeriod = "day";

Response db_failure(const infra::db::DbError& error) { return error_response(500, error.message()); }

sys_days day_of(shared::UtcTime t) { return floor<days>(t); }

// "YYYY-MM-DD" as a calendar day; none for a text that is not one.
std::optional<sys_days> parse_day(std::string_view text) {
    int y = 0;
    unsigned m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto digits = [&](std::size_t from, std::size_t n, auto& out) {
        out = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return true;
    };
    unsigned yu = 0;
    if (!digits(0, 4, yu) || !digits(5, 2, m) || !digits(8, 2, d)) return std::nullopt;
    y = static_cast<int>(yu);
    const year_month_day date{year{y}, month{m}, day{d}};
    if (!date.ok()) return std::nullopt;
    return sys_days{date};
}

struct Bucket {
    std::int64_t sum = 0;
    std::uint64_t count = 0;
};

// Day totals folded into the period's buckets, in label order.
template <typename Value>
std::map<std::string, Bucket> fold_days(std::string_view period, const std::vector<DayTotals>& days, Value value) {
    std::map<std::string, Bucket> buckets;
    for (const auto& day : days) {
        const auto parsed = parse_day(day.day);
        auto& bucket = buckets[parsed ? bucket_key(period, shared::UtcTime{*parsed}) : day.day];
        bucket.sum += value(day);
        bucket.count += day.transactions;
    }
    return buckets;
}

}  // namespace

boost::asio::awaitable<Response> analytics_summary(StateRef state, Request&) {
    const auto now = shared::utc_now();
    const sys_days today = day_of(now);
    const year_month_day date{today};
    const shared::UtcTime today_start{today};
    const shared::UtcTime month_start{sys_days{date.year() / date.month() / 1}};

    auto figures = co_await state->db.run([&](SQLite::Database& c) { return read_summary(c, today_start, month_start); });
    if (!figures) co_return db_failure(figures.error());

    AnalyticsSummary summary;
    summary.total_stations = figures->total_stations;
    summary.stations_online = state->registry->session_count();
    summary.stations_offline =
        summary.total_stations > summary.stations_online ? summary.total_stations - summary.stations_online : 0;
    summary.active_transactions = figures->active_transactions;
    summary.transactions_today = figures->transactions_today;
    summary.revenue_today = figures->revenue_today;
    summary.revenue_month = figures->revenue_month;
    summary.energy_today_wh = figures->energy_today_wh;
    summary.energy_month_wh = figures->energy_month_wh;
    summary.currency = figures->currency.value_or(std::string(kDefaultCurrency));
    co_return ApiResponse<AnalyticsSummary>::success(std::move(summary)).into_response(200);
}

boost::asio::awaitable<Response> analytics_station_uptime(StateRef state, Request&) {
    const auto now = shared::utc_now();
    auto stations = co_await state->db.run([](SQLite::Database& c) { return read_station_totals(c); });
    if (!stations) co_return db_failure(stations.error());
    const auto connected = state->registry->connected_ids();

    StationUptimeResponse body;
    body.stations.reserve(stations->size());
    for (auto& station : *stations) {
        StationUptimeEntry entry;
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
        body.stations.push_back(std::move(entry));
    }
    co_return ApiResponse<StationUptimeResponse>::success(std::move(body)).into_response(200);
}

boost::asio::awaitable<Response> analytics_revenue(StateRef state, Request& request) {
    auto params = read_query<PeriodParams>(request);
    if (!params) co_return std::move(params.error());
    const std::string period = params->period.value_or(std::string(kDefaultPeriod));
    const auto since = window_start(shared::utc_now(), period_window(period));

    struct Read {
        std::vector<DayTotals> days;
        std::optional<std::string> currency;
    };
    auto read = co_await state->db.run([&](SQLite::Database& c) {
        return Read{read_completed_by_day(c, since), read_latest_currency(c, since)};
    });
    if (!read) co_return db_failure(read.error());

    RevenueResponse body;
    body.granularity = period;
    for (const auto& [label, bucket] : fold_days(period, read->days, [](const DayTotals& d) { return d.revenue; })) {
        body.buckets.push_back({label, bucket.sum, bucket.count});
        body.total_revenue += bucket.sum;
    }
    body.currency = read->currency.value_or(std::string(kDefaultCurrency));
    co_return ApiResponse<RevenueResponse>::success(std::move(body)).into_response(200);
}

boost::asio::awaitable<Response> analytics_energy(StateRef state, Request& request) {
    auto params = read_query<PeriodParams>(request);
    if (!params) co_return std::move(params.error());
    const std::string period = params->period.value_or(std::string(kDefaultPeriod));
    const auto since = window_start(shared::utc_now(), period_window(period));

    auto days = co_await state->db.run([&](SQLite::Database& c) { return read_completed_by_day(c, since); });
    if (!days) co_return db_failure(days.error());

    EnergyResponse body;
    body.granularity = period;
    for (const auto& [label, bucket] : fold_days(period, *days, [](const DayTotals& d) { return d.energy_wh; })) {
        body.buckets.push_back({label, bucket.sum, bucket.count});
        body.total_energy_wh += bucket.sum;
    }
    co_return ApiResponse<EnergyResponse>::success(std::move(body)).into_response(200);
}

boost::asio::awaitable<Response> analytics_peak_hours(StateRef state, Request& request) {
    auto params = read_query<PeakHoursParams>(request);
    if (!params) co_return std::move(params.error());
    const seconds window = params->days ? seconds(std::int64_t{*params->days} * 86'400) : seconds(2'592'000);
    const auto since = window_start(shared::utc_now(), window);

    auto hours = co_await state->db.run([&](SQLite::Database& c) { return read_starts_by_hour(c, since); });
    if (!hours) co_return db_failure(hours.error());

    PeakHoursResponse body;
    body.hours.resize(24);
    for (std::uint32_t h = 0; h < 24; ++h) body.hours[h].hour = h;
    for (const auto& totals : *hours) {
        body.hours[totals.hour].transaction_count += totals.transactions;
        body.hours[totals.hour].energy_wh += totals.energy_wh;
    }
    body.busiest_hour = busiest_hour(body.hours);
    co_return ApiResponse<PeakHoursResponse>::success(std::move(body)).into_response(200);
}

Router analytics_routes(AnalyticsState state, AuthState auth) {
    auto shared_state = std::make_shared<const AnalyticsState>(std::move(state));
    Router routes;
    routes.get("/summary", [shared_state](Request& r) { return analytics_summary(shared_state, r); });
    routes.get("/revenue", [shared_state](Request& r) { return analytics_revenue(shared_state, r); });
    routes.get("/energy", [shared_state](Request& r) { return analytics_energy(shared_state, r); });
    routes.get("/peak-hours", [shared_state](Request& r) { return analytics_peak_hours(shared_state, r); });
    routes.get("/station-uptime", [shared_state](Request& r) { return analytics_station_uptime(shared_state, r); });
    routes.layer(auth_middleware(std::move(auth)));
    return routes;
}

}  // namespace velkora::http::analytics
