// The SQL of the analytics reads: aggregate statements over `charge_points`, `transactions` and
// the running totals the database keeps of them (by stop day, by start hour, by station). Stored
// times are RFC 3339 text in UTC with "+00:00" and the shortest fraction, which sorts as the
// instants do, so the time bounds compare as text and the calendar parts are substrings.
#include "domain/storage/analytics.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/sql/bind.hpp"
#include "infrastructure/database/sql/bind_all.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <array>

namespace velkora::infra::db {

using domain::DayTotals;
using domain::HourTotals;
using domain::StationTotals;
using domain::SummaryFigures;

namespace {

namespace analytics_ops = domain::storage::analytics;

// '' sorts before every stored time: no lower bound.
std::string lower_bound(const std::optional<shared::UtcTime>& since) {
    return since ? to_db_time(*since) : std::string();
}

std::uint64_t count_at(const SQLite::Statement& st, int column) {
    return static_cast<std::uint64_t>(st.getColumn(column).getInt64());
}

// A window's start falls inside one key of the running totals (a stop day, a start hour): the
// totals give every later key whole, and the rows of the start's own key are added one by one
// through an index on their time. Every text under a key's prefix sorts below the prefix with its
// last character raised, which bounds that index range; a key of at most the prefix's length
// that sorts after the prefix sorts at or after that bound.
struct KeyBound {
    std::string since;  // the window's start as stored
    std::string key;    // its first `length` characters
    std::string below;  // the key with its last character raised
};

KeyBound key_bound(shared::UtcTime since, std::size_t length) {
    KeyBound out{to_db_time(since), {}, {}};
    out.key = out.since.substr(0, length);
    out.below = out.key;
    if (!out.below.empty()) ++out.below.back();  // a digit in every stored time
    return out;
}

void add_day(std::vector<DayTotals>& days, DayTotals day) {
    if (day.transactions == 0) return;
    days.push_back(std::move(day));
}

DayTotals day_at(const SQLite::Statement& st) {
    return {st.getColumn(0).getString(), count_at(st, 1), st.getColumn(2).getInt64(), st.getColumn(3).getInt64()};
}

// The Completed sessions stopped at or after `since` (none: all), by the day of their stop text,
// in day order.
std::vector<DayTotals> read_completed_by_day(SQLite::Database& db, std::optional<shared::UtcTime> since) {
    std::vector<DayTotals> out;
    std::string from;  // the first later key; '' sorts before every key
    if (since) {
        const auto bound = key_bound(*since, 10);
        SQLite::Statement first(db, R"(
            SELECT :key, count(*), coalesce(sum(total_cost), 0), coalesce(sum(energy_consumed), 0)
              FROM transactions INDEXED BY idx_transactions_completed
             WHERE status = 'Completed' AND stopped_at >= :since AND stopped_at < :below
               AND substr(stopped_at, 1, 10) = :key)");
        first.bind(":key", bound.key);
        first.bind(":since", bound.since);
        first.bind(":below", bound.below);
        if (first.executeStep()) add_day(out, day_at(first));
        from = bound.below;
    }
    SQLite::Statement rest(db, R"(
        SELECT day, transactions, revenue, energy_wh FROM analytics_completed_days
         WHERE day >= :from AND transactions <> 0
         ORDER BY day)");
    rest.bind(":from", from);
    while (rest.executeStep()) add_day(out, day_at(rest));
    return out;
}

// The day totals added up, as the selection of the sessions stopped at or after `since` would be.
struct Sums {
    std::uint64_t transactions = 0;
    std::int64_t revenue = 0;
    std::int64_t energy_wh = 0;
};

Sums completed_since(SQLite::Database& db, shared::UtcTime since) {
    Sums out;
    for (const auto& day : read_completed_by_day(db, since)) {
        out.transactions += day.transactions;
        out.revenue += day.revenue;
        out.energy_wh += day.energy_wh;
    }
    return out;
}

// The currency of the latest Completed session that has one: the index holds the id after the stop
// time, so ties of one stop instant are in id order there and the walk ends at the first entry
// with a currency.
std::optional<std::string> read_latest_currency(SQLite::Database& db, std::optional<shared::UtcTime> since) {
    SQLite::Statement st(db, R"(
        SELECT currency FROM transactions INDEXED BY idx_transactions_completed
         WHERE status = 'Completed' AND stopped_at >= :since AND currency IS NOT NULL
         ORDER BY stopped_at DESC, id DESC LIMIT 1)");
    st.bind(":since", lower_bound(since));
    if (!st.executeStep()) return std::nullopt;
    return st.getColumn(0).getString();
}

SummaryFigures read_summary(SQLite::Database& db, shared::UtcTime today_start, shared::UtcTime month_start) {
    SummaryFigures out;
    SQLite::Statement st(db, R"(
        SELECT (SELECT count(*) FROM charge_points),
               (SELECT count(*) FROM transactions INDEXED BY idx_transactions_active WHERE status = 'Active'))");
    if (st.executeStep()) {
        out.total_stations = count_at(st, 0);
        out.active_transactions = count_at(st, 1);
    }
    const auto today = completed_since(db, today_start);
    const auto month = completed_since(db, month_start);
    out.transactions_today = today.transactions;
    out.revenue_today = today.revenue;
    out.energy_today_wh = today.energy_wh;
    out.revenue_month = month.revenue;
    out.energy_month_wh = month.energy_wh;
    out.currency = read_latest_currency(db, month_start);
    return out;
}

std::vector<StationTotals> read_station_totals(SQLite::Database& db) {
    SQLite::Statement st(db, R"(
        SELECT c.id, c.vendor, c.model, c.status, c.last_heartbeat,
               coalesce(t.transactions, 0), coalesce(t.energy_wh, 0)
          FROM charge_points AS c
          LEFT JOIN analytics_station_totals AS t ON t.charge_point_id = c.id
         ORDER BY c.id)");
    std::vector<StationTotals> out;
    while (st.executeStep()) {
        const RowReader row(st);
        StationTotals station;
        station.id = st.getColumn(0).getString();
        station.vendor = st.getColumn(1).getString();
        station.model = st.getColumn(2).getString();
        station.status = st.getColumn(3).getString();
        station.last_heartbeat = row.opt_time("last_heartbeat");
        station.completed_transactions = count_at(st, 5);
        station.energy_wh = st.getColumn(6).getInt64();
        out.push_back(std::move(station));
    }
    return out;
}

// Sessions of any status started at or after `since` (none: all), by the hour of their start
// text, in hour order.
std::vector<HourTotals> read_starts_by_hour(SQLite::Database& db, std::optional<shared::UtcTime> since) {
    std::array<HourTotals, 24> hours{};
    auto add = [&](const SQLite::Statement& st) {
        const auto hour = st.getColumn(0).getInt64();
        if (hour < 0 || hour > 23) return;  // not a stored time of ours
        auto& totals = hours[static_cast<std::size_t>(hour)];
        totals.transactions += count_at(st, 1);
        totals.energy_wh += st.getColumn(2).getInt64();
    };
    std::string from;  // as for the stop days
    if (since) {
        const auto bound = key_bound(*since, 13);
        SQLite::Statement first(db, R"(
            SELECT CAST(substr(:key, 12, 2) AS INTEGER), count(*), coalesce(sum(energy_consumed), 0)
              FROM transactions INDEXED BY idx_transactions_started
             WHERE started_at >= :since AND started_at < :below AND substr(started_at, 1, 13) = :key)");
        first.bind(":key", bound.key);
        first.bind(":since", bound.since);
        first.bind(":below", bound.below);
        if (first.executeStep()) add(first);
        from = bound.below;
    }
    SQLite::Statement rest(db, R"(
        SELECT CAST(substr(hour, 12, 2) AS INTEGER), sum(transactions), sum(energy_wh)
          FROM analytics_start_hours
         WHERE hour >= :from
         GROUP BY 1)");
    rest.bind(":from", from);
    while (rest.executeStep()) add(rest);
    std::vector<HourTotals> out;
    for (std::uint32_t h = 0; h < 24; ++h)
        if (hours[h].transactions != 0 || hours[h].energy_wh != 0)
            out.push_back({h, hours[h].transactions, hours[h].energy_wh});
    return out;
}

// The reads of one answer from one snapshot, so that they agree.
template <typename Fn>
auto in_snapshot(SQLite::Database& db, Fn fn) {
    SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
    auto out = fn();
    snapshot.commit();
    return out;
}

}  // namespace

void bind_analytics_sql(domain::storage::Store& store, const DbConnection& db) {
    bind_sql<analytics_ops::Summary>(store, db, [](SQLite::Database& c, const analytics_ops::Summary& op) {
        return in_snapshot(c, [&] { return read_summary(c, op.today_start, op.month_start); });
    });

    bind_sql<analytics_ops::StationTotals>(
        store, db, [](SQLite::Database& c, const analytics_ops::StationTotals&) { return read_station_totals(c); });

    bind_sql<analytics_ops::CompletedByDay>(
        store, db, [](SQLite::Database& c, const analytics_ops::CompletedByDay& op) {
            return in_snapshot(c, [&] {
                return domain::CompletedDays{read_completed_by_day(c, op.since), read_latest_currency(c, op.since)};
            });
        });

    bind_sql<analytics_ops::StartsByHour>(store, db, [](SQLite::Database& c, const analytics_ops::StartsByHour& op) {
        return in_snapshot(c, [&] { return read_starts_by_hour(c, op.since); });
    });
}

}  // namespace velkora::infra::db
