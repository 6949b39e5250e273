/*
 * Answers the analytics queries by letting SQLite count and sum, so that only finished totals
 * reach C++. Each public method starts one db_read job, which calls the matching read function on
 * the connection it is given. The period queries share one way of passing their start: a missing
 * bound becomes a text that admits every stored time. Completed sessions are placed by their stop
 * time, whereas the hourly figures place sessions by their start.
 */
#include "infrastructure/database/repositories/analytics_repository.hpp"

#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/repositories/db_call.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace velkora::infra::db {

using domain::DayTotals;
using domain::HourTotals;
using domain::StationTotals;
using domain::SummaryFigures;

namespace {

// '' sorts before every stored time: no lower bound.
std::string lower_bound(const std::optional<shared::UtcTime>& since) {
    return since ? to_db_time(*since) : std::string();
}

std::uint64_t count_at(const SQLite::Statement& st, int column) {
    return static_cast<std::uint64_t>(st.getColumn(column).getInt64());
}

// The Completed sessions are read through their partial index by stop time, which holds every
// column these sums read; the Active ones through theirs.
SummaryFigures read_summary(SQLite::Database& db, shared::UtcTime today_start, shared::UtcTime month_start) {
    // The today selection lies inside the month selection (today's start is never earlier).
    SQLite::Statement st(db, R"(
        SELECT (SELECT count(*) FROM charge_points),
               (SELECT count(*) FROM transactions INDEXED BY idx_transactions_active WHERE status = 'Active'),
               count(CASE WHEN stopped_at >= :today THEN 1 END),
               coalesce(sum(CASE WHEN stopped_at >= :today THEN total_cost END), 0),
               coalesce(sum(CASE WHEN stopped_at >= :today THEN energy_consumed END), 0),
               coalesce(sum(total_cost), 0),
               coalesce(sum(energy_consumed), 0),
               (SELECT currency FROM transactions
                 WHERE status = 'Completed' AND stopped_at >= :month AND currency IS NOT NULL
                 ORDER BY stopped_at DESC, id DESC LIMIT 1)
          FROM transactions
         WHERE status = 'Completed' AND stopped_at >= :month)");
    // Both bounds are written in the stored text form, since SQLite compares them as text. With a
    // month from 1 May and today 14 May, a session stopped on 3 May for 500 and one stopped today
    // for 700 give 700 for today and 1200 for the month.
    st.bind(":today", to_db_time(today_start));
    st.bind(":month", to_db_time(month_start));
    SummaryFigures out;
    // An aggregate without GROUP BY yields one row even over an empty table, so an idle month
    // arrives here as zeros through the coalesce calls.
    if (!st.executeStep()) return out;
    out.total_stations = count_at(st, 0);
    out.active_transactions = count_at(st, 1);
    out.transactions_today = count_at(st, 2);
    out.revenue_today = st.getColumn(3).getInt64();
    out.energy_today_wh = st.getColumn(4).getInt64();
    out.revenue_month = st.getColumn(5).getInt64();
    out.energy_month_wh = st.getColumn(6).getInt64();
    // NULL when no session completed this month carries a currency; the field then keeps its
    // default.
    if (!st.getColumn(7).isNull()) out.currency = st.getColumn(7).getString();
    return out;
}

// Sessions are summed per station before the join, so each station gives one row, and the LEFT
// JOIN keeps stations without completed sessions, with zeros.
std::vector<StationTotals> read_station_totals(SQLite::Database& db) {
    SQLite::Statement st(db, R"(
        SELECT c.id, c.vendor, c.model, c.status, c.last_heartbeat,
               coalesce(t.sessions, 0), coalesce(t.energy, 0)
          FROM charge_points AS c
          LEFT JOIN (SELECT charge_point_id, count(*) AS sessions, sum(energy_consumed) AS energy
                       FROM transactions WHERE status = 'Completed'
                      GROUP BY charge_point_id) AS t
            ON t.charge_point_id = c.id
         ORDER BY c.id)");
    std::vector<StationTotals> out;
    while (st.executeStep()) {
        const RowReader row(st);
        StationTotals station;
        station.id = st.getColumn(0).getString();
        station.vendor = st.getColumn(1).getString();
        station.model = st.getColumn(2).getString();
        station.status = st.getColumn(3).getString();
        // Read by column name, which is why the numbered reads go from 3 to 5; renaming or
        // aliasing the column in the SELECT would break it.
        station.last_heartbeat = row.opt_time("last_heartbeat");
        station.completed_transactions = count_at(st, 5);
        station.energy_wh = st.getColumn(6).getInt64();
        out.push_back(std::move(station));
    }
    return out;
}

// The first ten characters of the stop time are its UTC date: 2024-05-14T09:30:00+00:00 falls
// under 2024-05-14. Days without a completed session get no entry, so a caller that needs an
// unbroken series has to fill the gaps.
std::vector<DayTotals> read_completed_by_day(SQLite::Database& db, std::optional<shared::UtcTime> since) {
    SQLite::Statement st(db, R"(
        SELECT substr(stopped_at, 1, 10) AS day, count(*),
               coalesce(sum(total_cost), 0), coalesce(sum(energy_consumed), 0)
          FROM transactions
         WHERE status = 'Completed' AND stopped_at >= :since
         GROUP BY day
         ORDER BY day)");
    st.bind(":since", lower_bound(since));
    std::vector<DayTotals> out;
    while (st.executeStep())
        out.push_back({st.getColumn(0).getString(), count_at(st, 1), st.getColumn(2).getInt64(),
                       st.getColumn(3).getInt64()});
    return out;
}

// The currency of the session stopped last within the period, the higher id winning when stop
// times are equal. Sessions without a currency are passed over, and nullopt means that none had
// one.
std::optional<std::string> read_latest_currency(SQLite::Database& db, std::optional<shared::UtcTime> since) {
    SQLite::Statement st(db, R"(
        SELECT currency FROM transactions
         WHERE status = 'Completed' AND stopped_at >= :since AND currency IS NOT NULL
         ORDER BY stopped_at DESC, id DESC LIMIT 1)");
    st.bind(":since", lower_bound(since));
    if (!st.executeStep()) return std::nullopt;
    return st.getColumn(0).getString();
}

// Characters 12 and 13 of the start time are the UTC hour, so 2024-05-14T09:30:00+00:00 counts
// under 9. There is no status filter: running sessions count as starts, and a missing energy adds
// nothing. Hours without starts are absent, and the query promises no order.
std::vector<HourTotals> read_starts_by_hour(SQLite::Database& db, std::optional<shared::UtcTime> since) {
    SQLite::Statement st(db, R"(
        SELECT CAST(substr(started_at, 12, 2) AS INTEGER) AS hour, count(*), coalesce(sum(energy_consumed), 0)
          FROM transactions
         WHERE started_at >= :since
         GROUP BY hour)");
    st.bind(":since", lower_bound(since));
    std::vector<HourTotals> out;
    while (st.executeStep()) {
        // Kept signed until the range check, because a negative value cast to unsigned first would
        // turn into a large hour.
        const auto hour = st.getColumn(0).getInt64();
        if (hour < 0 || hour > 23) continue;  // not a stored time of ours
        out.push_back({static_cast<std::uint32_t>(hour), count_at(st, 1), st.getColumn(2).getInt64()});
    }
    return out;
}


}  // namespace

domain::AsyncResult<SummaryFigures> DbAnalyticsRepository::summary(shared::UtcTime today_start,
                                                                   shared::UtcTime month_start) {
    co_return co_await db_read(db_, [&](SQLite::Database& c) { return read_summary(c, today_start, month_start); });
}

domain::AsyncResult<std::vector<StationTotals>> DbAnalyticsRepository::station_totals() {
    // Covers all completed sessions, as the query takes no time bound.
    co_return co_await db_read(db_, [](SQLite::Database& c) { return read_station_totals(c); });
}

domain::AsyncResult<domain::CompletedDays> DbAnalyticsRepository::completed_by_day(
    std::optional<shared::UtcTime> since) {
    // Days and currency from one connection, so that they agree.
    co_return co_await db_read(db_, [&](SQLite::Database& c) {
        // Both reads get the same bound, so the currency comes from among the sessions that the
        // days count.
        return domain::CompletedDays{read_completed_by_day(c, since), read_latest_currency(c, since)};
    });
}

domain::AsyncResult<std::vector<HourTotals>> DbAnalyticsRepository::starts_by_hour(
    std::optional<shared::UtcTime> since) {
    co_return co_await db_read(db_, [&](SQLite::Database& c) { return read_starts_by_hour(c, since); });
}

}  // namespace velkora::infra::db
