// The analytics routes over a seeded file with odd rows must give the bytes of the plain
// algorithm: every stored row read, filtered by its stored texts and added up in memory. The
// reference here is that algorithm behind the same service, so only the storage reads differ;
// after each batch of writes (stops, billing, moves between stations and days, deletions, a
// station removed with its sessions) both are compared again.
#include "rest_tx_fixture.hpp"

#include "application/analytics/analytics_service.hpp"
#include "domain/storage/analytics.hpp"
#include "domain/storage/billing.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/sql/bind_all.hpp"
#include "interfaces/http/modules/analytics/dto.hpp"
#include "support/run_async.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include <map>
#include <random>
#include <regex>

namespace velkora::resttx::test {
namespace {

namespace analytics = app::analytics;

// One stored row as its columns hold it.
struct StoredTx {
    std::int64_t id = 0;
    std::string charge_point_id;
    std::string status;
    // Times stay as stored text and are never parsed in the reference's filters, because text
    // order and text prefixes decide what falls in a window, a day or an hour.
    std::string started_at;
    // An empty optional stands for a NULL column; such a row can never count as completed,
    // whatever its status says.
    std::optional<std::string> stopped_at;
    std::optional<std::int64_t> energy_consumed;
    std::optional<std::int64_t> total_cost;
    std::optional<std::string> currency;
};

// Leading digits as SQLite's CAST(... AS INTEGER) reads a text.
std::int64_t leading_integer(std::string_view text) {
    // Stops at the first character that is not a digit, so "07" gives 7, "9:" gives 9 and a text
    // without a leading digit gives 0. There is no overflow check; the one caller passes at most
    // two characters.
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Answers the four analytics reads by walking all rows on every call, keeping no sums between
// calls. It works on a snapshot, so a new one is needed after each write to the database.
class InMemoryAnalytics final {
public:
    // The stations must arrive with their totals at zero, since station_totals adds to what they
    // hold.
    InMemoryAnalytics(std::vector<StoredTx> rows, std::vector<domain::StationTotals> stations)
        : rows_(std::move(rows)), stations_(std::move(stations)) {}

    domain::AsyncResult<domain::SummaryFigures> summary(UtcTime today_start, UtcTime month_start) {
        // Bounds are turned into the stored text form so that they compare with the rows as text,
        // as the columns do.
        const auto today = infra::db::to_db_time(today_start), month = infra::db::to_db_time(month_start);
        domain::SummaryFigures out;
        out.total_stations = stations_.size();
        // Points into rows_, which no method changes, so it stays valid until the answer is built.
        const StoredTx* latest = nullptr;
        for (const auto& t : rows_) {
            // Active sessions are counted before the time filter, because they count however long
            // ago they started.
            if (t.status == "Active") ++out.active_transactions;
            if (!completed_since(t, month)) continue;
            out.revenue_month += t.total_cost.value_or(0);
            out.energy_month_wh += t.energy_consumed.value_or(0);
            // Today's rows are looked for only among this month's, which works because today never
            // starts before the month does. The stop time has a value here: completed_since has
            // already checked it.
            if (*t.stopped_at >= today) {
                ++out.transactions_today;
                out.revenue_today += t.total_cost.value_or(0);
                out.energy_today_wh += t.energy_consumed.value_or(0);
            }
            if (t.currency && later(t, latest)) latest = &t;
        }
        if (latest) out.currency = latest->currency;
        co_return out;
    }

    domain::AsyncResult<std::vector<domain::StationTotals>> station_totals() {
        // Works on a copy, so a second call starts from zero again. A session whose station is not
        // in the list is counted nowhere, and a station without sessions stays in with zeros.
        auto out = stations_;
        for (auto& station : out)
            for (const auto& t : rows_)
                if (t.status == "Completed" && t.charge_point_id == station.id) {
                    ++station.completed_transactions;
                    station.energy_wh += t.energy_consumed.value_or(0);
                }
        co_return out;
    }

    domain::AsyncResult<domain::CompletedDays> completed_by_day(std::optional<UtcTime> since) {
        // Without a since there is no lower bound, and every completed row with a stop time
        // counts.
        const auto bound = since ? infra::db::to_db_time(*since) : std::string();
        // The map sorts by label, and labels written year first sort by date, so the days come out
        // oldest first.
        std::map<std::string, domain::DayTotals> days;
        const StoredTx* latest = nullptr;
        for (const auto& t : rows_) {
            if (!completed_since(t, bound)) continue;
            // The day is the first ten characters as stored, with no conversion to UTC. A stop at
            // 20:00 UTC on 2031-01-05 written as 2031-01-06T01:00:00+05:00 therefore counts under
            // 2031-01-06.
            const auto label = t.stopped_at->substr(0, 10);
            auto& day = days[label];
            day.day = label;
            ++day.transactions;
            day.revenue += t.total_cost.value_or(0);
            day.energy_wh += t.energy_consumed.value_or(0);
            if (t.currency && later(t, latest)) latest = &t;
        }
        domain::CompletedDays out;
        for (auto& [label, day] : days) out.days.push_back(day);
        if (latest) out.currency = latest->currency;
        co_return out;
    }

    // There is no filter on the status: a start counts whatever became of the session.
    domain::AsyncResult<std::vector<domain::HourTotals>> starts_by_hour(std::optional<UtcTime> since) {
        const auto bound = since ? infra::db::to_db_time(*since) : std::string();
        std::map<std::int64_t, domain::HourTotals> hours;
        for (const auto& t : rows_) {
            if (t.started_at < bound) continue;
            // The two characters after the date and its separator are the hour, so
            // "2031-05-01T09:30" gives 9. A text too short to hold them counts as hour 0 instead
            // of making substr throw.
            const auto hour = leading_integer(t.started_at.size() > 11 ? t.started_at.substr(11, 2) : "");
            auto& totals = hours[hour];
            totals.hour = static_cast<std::uint32_t>(hour);
            ++totals.transactions;
            totals.energy_wh += t.energy_consumed.value_or(0);
        }
        std::vector<domain::HourTotals> out;
        // Two digits can read as up to 99, so hours past 23 from a malformed text are dropped here
        // rather than reported.
        for (auto& [hour, totals] : hours)
            if (hour >= 0 && hour <= 23) out.push_back(totals);
        co_return out;
    }

private:
    static bool completed_since(const StoredTx& t, const std::string& bound) {
        // The status must match exactly, so "completed" in lower case does not count. The bound
        // itself is inside the window.
        return t.status == "Completed" && t.stopped_at && *t.stopped_at >= bound;
    }
    static bool later(const StoredTx& t, const StoredTx* than) {
        // The greater stop text wins, and equal texts are decided by the higher id, so the order
        // in which rows are visited does not matter. Both rows must have a stop time.
        return !than || *t.stopped_at > *than->stopped_at || (*t.stopped_at == *than->stopped_at && t.id > than->id);
    }

    std::vector<StoredTx> rows_;
    std::vector<domain::StationTotals> stations_;
};

std::string id_text(std::int32_t id) { return std::to_string(id); }

// The seconds since a heartbeat follow the clock: the two answers may be a second apart.
std::string without_heartbeat_ages(const std::string& body) {
    // The sign is optional because a heartbeat ahead of the clock gives a negative age. Only the
    // number is masked, so a missing or extra key still shows as a difference.
    static const std::regex age(R"("seconds_since_heartbeat":-?[0-9]+)");
    return std::regex_replace(body, age, R"("seconds_since_heartbeat":_)");
}

// The reference's reads as the storage operations the service runs.
std::shared_ptr<const domain::storage::Store> as_store(std::shared_ptr<InMemoryAnalytics> reads) {
    namespace ops = domain::storage::analytics;
    auto store = std::make_shared<domain::storage::Store>();
    // Each binding holds its own copy of the shared pointer. The reads are coroutines that use the
    // object's rows, so it has to live as long as the store can run them.
    store->bind<ops::Summary>([reads](ops::Summary op) { return reads->summary(op.today_start, op.month_start); });
    store->bind<ops::StationTotals>([reads](ops::StationTotals) { return reads->station_totals(); });
    store->bind<ops::CompletedByDay>([reads](ops::CompletedByDay op) { return reads->completed_by_day(op.since); });
    store->bind<ops::StartsByHour>([reads](ops::StartsByHour op) { return reads->starts_by_hour(op.since); });
    return store;
}

// Compares the running server with the reference. A check takes a fresh snapshot of the database,
// runs the real service over it, and then requests the same report over HTTP, so everything above
// the storage reads is the same on both sides.
class AnalyticsTotals : public RestTxTest {
protected:
    // One pass over the routes makes 22 requests, and a single test makes up to seven passes,
    // which a normal limit could refuse.
    void adjust(config::AppConfig& config) { config.rate_limit.api_requests_per_minute = 1'000'000; }

    // Loads both tables in one call on the database, with no filtering or summing in SQL, so a
    // mistake in the queries under test cannot repeat itself here.
    InMemoryAnalytics reference() {
        auto read = handle_->db().run_sync([](SQLite::Database& c) {
            std::vector<StoredTx> rows;
            SQLite::Statement st(c, "SELECT id, charge_point_id, status, started_at, stopped_at, energy_consumed, "
                                    "total_cost, currency FROM transactions");
            // NULL is kept apart from an empty text or a zero: the reference skips a row without a
            // currency when it looks for the latest one.
            auto opt_text = [&](int i) {
                return st.getColumn(i).isNull() ? std::nullopt : std::optional(st.getColumn(i).getString());
            };
            auto opt_int = [&](int i) {
                return st.getColumn(i).isNull() ? std::nullopt : std::optional(st.getColumn(i).getInt64());
            };
            while (st.executeStep())
                rows.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                                st.getColumn(3).getString(), opt_text(4), opt_int(5), opt_int(6), opt_text(7)});
            std::vector<domain::StationTotals> stations;
            // The station list is reported in this order, and station_totals keeps it.
            SQLite::Statement cp(c, "SELECT id, vendor, model, status, last_heartbeat FROM charge_points ORDER BY id");
            while (cp.executeStep()) {
                // The heartbeat is the one time that is parsed, since the service works out its
                // age. The two zeros after it are the counters that station_totals fills.
                const infra::db::RowReader row(cp);
                stations.push_back({cp.getColumn(0).getString(), cp.getColumn(1).getString(),
                                    cp.getColumn(2).getString(), cp.getColumn(3).getString(),
                                    row.opt_time("last_heartbeat"), 0, 0});
            }
            return InMemoryAnalytics(std::move(rows), std::move(stations));
        });
        // Throwing ends the test here; going on with an empty reference would show up as a
        // misleading difference in the reports.
        if (!read) throw std::runtime_error(read.error().message());
        return std::move(*read);
    }

    // The reference service's answer as the API writes it.
    template <typename Route>
    std::string expected(Route route) {
        // The snapshot is taken anew on each call, and the server's own registry is shared so that
        // the connection figures agree.
        analytics::AnalyticsService service(as_store(std::make_shared<InMemoryAnalytics>(reference())),
                                            handle_->registry());
        auto report = velkora::test::run_async(runtime_.executor(), route(service), 20s);
        if (!report) throw std::runtime_error("the reference failed");
        using Report = std::remove_cvref_t<decltype(*report)>;
        // Uses the API's own envelope and JSON writer, so the comparison can be byte for byte, key
        // order included.
        return http::dump_json(http::ApiResponse<Report>::success(std::move(*report)).to_json());
    }

    // The reference's body is an argument, so it is worked out before the request goes out. No
    // write may come between the two.
    void expect_same(const std::string& target, const std::string& reference_body) {
        SCOPED_TRACE(target);
        const auto r = get(target);
        // A failed assertion leaves only this helper, so the remaining routes are still compared.
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(without_heartbeat_ages(r.body), without_heartbeat_ages(reference_body));
    }

    // Goes through every report with its parameters missing, ordinary and odd. It is run after
    // each batch of writes, so that a running total that drifted is caught next to the write that
    // caused it.
    void expect_every_route_same() {
        expect_same("/api/v1/analytics/summary", expected([](auto& s) { return s.summary(); }));
        expect_same("/api/v1/analytics/station-uptime", expected([](auto& s) { return s.station_uptime(); }));
        for (const auto& period :
             {std::optional<std::string>{}, std::optional<std::string>("day"), std::optional<std::string>("week"),
              std::optional<std::string>("month"), std::optional<std::string>("Month"),
              std::optional<std::string>("")}) {
            const auto query = period ? "?period=" + *period : std::string();
            // A missing period means "day" to the service, while one that is present is handed
            // over unchanged, even if it is empty or not a known name such as "Month".
            const auto value = period.value_or("day");
            expect_same("/api/v1/analytics/revenue" + query, expected([&](auto& s) { return s.revenue(value); }));
            expect_same("/api/v1/analytics/energy" + query, expected([&](auto& s) { return s.energy(value); }));
        }
        // A missing number is passed on as missing, so that the service chooses its default
        // window. Zero and the largest 32-bit value test the two ends.
        for (const std::optional<std::uint32_t> days :
             {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>(0), std::optional<std::uint32_t>(1),
              std::optional<std::uint32_t>(7), std::optional<std::uint32_t>(30), std::optional<std::uint32_t>(45),
              std::optional<std::uint32_t>(400), std::optional<std::uint32_t>(4294967295u)}) {
            const auto query = days ? "?days=" + std::to_string(*days) : std::string();
            expect_same("/api/v1/analytics/peak-hours" + query,
                        expected([&](auto& s) { return s.peak_hours(days); }));
        }
    }

    domain::StopAndBillOutcome stop(domain::StopRequest request) {
        domain::storage::Store billing;
        // Binds the real billing statements to the server's database, so a stop made here changes
        // the rows as the server's own code would, without a station having to be connected.
        infra::db::bind_billing_sql(billing, handle_->db(), {});
        auto done = velkora::test::run_async(
            runtime_.executor(), billing.run<domain::storage::billing::StopAndBill>(std::move(request)), 20s);
        if (!done) throw std::runtime_error(done.error().message());
        return std::move(*done);
    }

    // Writes the row directly, so any status, time text or missing value can be stored, including
    // combinations the server would not produce.
    void insert(const std::string& station, const std::string& status, const std::string& started_at,
                const std::optional<std::string>& stopped_at, std::optional<std::int64_t> energy,
                std::optional<std::int64_t> cost, const std::optional<std::string>& currency) {
        auto done = handle_->db().run_sync([&](SQLite::Database& c) {
            SQLite::Statement st(c,
                                 "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, "
                                 "started_at, stopped_at, status, energy_consumed, total_cost, currency) "
                                 "VALUES (?, 1, 'TAG', 0, ?, ?, ?, ?, ?, ?)");
            // The values follow the column list, where the status comes after both times, and not
            // the order of this function's parameters.
            infra::db::bind_all(st, station, started_at, stopped_at, status, energy, cost, currency);
            st.exec();
        });
        if (!done) throw std::runtime_error(done.error().message());
    }

    // Rows at and around every bound the routes use today: the windows' starts (a minute either
    // side, and the first and last instant of the day each starts in), today's and this month's
    // start, and rows stopped or started after now.
    void seed_edges(UtcTime now) {
        const auto today = floor<days>(now);
        const year_month_day date{today};
        // On the first of a month this equals today's start, and the instants below then occur
        // twice. That only adds rows with equal times.
        const UtcTime month_start{sys_days{date.year() / date.month() / 1}};
        // One nanosecond before midnight is the last instant of the day before, which shows
        // whether a bound written without a fraction sorts correctly against a text with one.
        std::vector<UtcTime> instants{UtcTime{today}, UtcTime{today} - 1ns, month_start, month_start - 1ns,
                                      now + 1h, now + hours(24 * 40)};
        for (const int window_days : {1, 7, 30, 45, 90, 365, 400}) {
            // The exact start of a window is not seeded: the clock moves on between this call and
            // the requests, so a row there could be inside for one side and outside for the other.
            // A minute's distance avoids that.
            const auto start = now - hours(24 * window_days);
            const UtcTime start_day{floor<days>(start)};
            for (const auto at : {start - 1min, start + 1min, start_day, start_day - 1ns, start_day + 24h - 1ns,
                                  start_day + 24h})
                instants.push_back(at);
        }
        int n = 0;
        for (const auto at : instants) {
            const auto text = infra::db::to_db_time(at);
            const auto before = infra::db::to_db_time(at - 45min);
            // Each instant gets three rows: one that stops on it, one that starts on it, and a
            // failed one that may count only as a start. The amounts grow with n, so a row that is
            // lost or counted twice changes the sums.
            insert("CP-A", "Completed", before, text, 1000 + n, 10 + n, n % 3 == 0 ? "EUR" : "UZS");
            insert("CP-B", "Completed", text, infra::db::to_db_time(at + 30min), 2000 + n, std::nullopt, std::nullopt);
            insert("CP-A", "Failed", text, text, 5, 5, "USD");
            ++n;
        }
    }

    // Random rows in every status (and texts that only look like one), stop and start times in
    // stored forms with and without fractions and in other offsets (their texts compare and
    // group as stored), NULL readings, costs and currencies, and negative energy.
    void seed_random(UtcTime now, std::uint32_t seed, int count) {
        // A fixed seed gives the same sequence of picks on each run; the times still move with
        // now.
        std::mt19937 random(seed);
        // Gives 0 to n - 1, so n must be at least 1. A plain remainder is enough here, as the
        // picks need variety and not an even spread.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        // "Completed" is listed twice to make it a third of the rows. The lower-case form must be
        // left out of the completed sums.
        const std::array<const char*, 6> statuses{"Completed", "Completed", "Active", "Failed", "Stopped",
                                                  "completed"};
        const std::array<const char*, 3> stations{"CP-A", "CP-B", "CP-C"};
        const std::array<std::chrono::nanoseconds, 4> fractions{0ns, 250ms, 123456us, 987654321ns};
        const std::array<const char*, 4> currencies{"UZS", "EUR", "USD", "KZT"};
        auto form = [&](UtcTime at) {
            const auto text = infra::db::to_db_time(at);
            // One in eight texts ends in Z, one in eight is written in +05:00, and the rest keep
            // the usual form. The last six characters being cut are the offset, "+00:00".
            switch (pick(8)) {
                case 0: return text.substr(0, text.size() - 6) + "Z";
                case 1: {  // the same instant written in +05:00
                    // Adding five hours keeps the instant right for the new offset, but not its
                    // place in text order: 17:00 UTC becomes 22:00+05:00 and sorts after
                    // 21:00+00:00.
                    const auto local = infra::db::to_db_time(at + 5h);
                    return local.substr(0, local.size() - 6) + "+05:00";
                }
                default: return text;
            }
        };
        for (int i = 0; i < count; ++i) {
            // Starts reach back 420 days, further than the 400-day window. The minutes added can
            // exceed the hours taken off, so a few rows start up to a day ahead of now.
            const auto started = now - hours(pick(24 * 420)) + minutes(pick(24 * 60)) +
                                 fractions[static_cast<std::size_t>(pick(4))];
            std::optional<std::string> stopped;
            // One row in ten has no stop time, whatever its status, so completed rows without one
            // and active rows with one both occur.
            if (pick(10) != 0) stopped = form(started + minutes(1 + pick(600)) + fractions[static_cast<std::size_t>(pick(4))]);
            std::optional<std::int64_t> energy, cost;
            // Usually 0 to 49,999. About one value in thirty is lowered by 60,000, which always
            // makes it negative, between -60,000 and -10,001.
            if (pick(6) != 0) energy = pick(50'000) - (pick(30) == 0 ? 60'000 : 0);
            if (pick(5) != 0) cost = pick(100'000);
            std::optional<std::string> currency;
            if (pick(3) != 0) currency = currencies[static_cast<std::size_t>(pick(4))];
            insert(stations[static_cast<std::size_t>(pick(3))], statuses[static_cast<std::size_t>(pick(6))],
                   form(started), stopped, energy, cost, currency);
        }
    }
};

TEST_F(AnalyticsTotals, EveryRouteGivesTheAnswerOfThePlainAlgorithmBeforeAndAfterWrites) {
    const auto now = shared::utc_now();
    // One heartbeat lies behind the clock, one ahead of it, and the other stations have none,
    // which covers all the forms of the uptime answer.
    seed_station("CP-A", floor<seconds>(now) - 90s, "Available");
    seed_station("CP-B");
    seed_station("CP-C", floor<seconds>(now) + 30s, "Faulted");
    seed_station("CP-EMPTY");
    seed_station("CP-GONE");
    expect_every_route_same();  // stations only

    seed_edges(now);
    seed_random(now, 20261216, 1500);
    // Gives the station that is removed later a completed session, so its removal has a total to
    // take away.
    insert("CP-GONE", "Completed", "2026-01-01T00:00:00+00:00", "2026-01-01T01:00:00+00:00", 77, 7, "GBP");
    expect_every_route_same();

    // The writes the server makes and some it never makes: stops, bills, moves of a session to
    // another station or day, statuses changed back, and deletions, one station with its rows.
    exec("UPDATE transactions SET status = 'Completed', stopped_at = started_at, energy_consumed = 10, "
         "total_cost = 20 WHERE status = 'Active' AND id % 3 = 0");
    // Touches rows of every status, and a missing cost becomes 1. The revenue must change by the
    // difference for completed rows only.
    exec("UPDATE transactions SET total_cost = coalesce(total_cost, 0) + 1, currency = 'UZS' WHERE id % 7 = 0");
    // Moving a session must lower the old station's totals and raise the new one's. Until now
    // CP-EMPTY had no sessions.
    exec("UPDATE transactions SET charge_point_id = 'CP-EMPTY' WHERE id % 11 = 0");
    // Sets the last digit of the day to 1, so 2026-03-27 becomes 2026-03-21. Some results are no
    // real dates, such as 2026-06-31, and they still group by their text.
    exec("UPDATE transactions SET stopped_at = substr(stopped_at, 1, 9) || '1' || substr(stopped_at, 11) "
         "WHERE id % 13 = 0 AND stopped_at IS NOT NULL");
    // Takes completed sessions back out of the day and station sums, while they still count as
    // starts in their hour.
    exec("UPDATE transactions SET status = 'Active', stopped_at = NULL WHERE id % 17 = 0");
    // The sums must fall by the old values while the number of sessions stays the same.
    exec("UPDATE transactions SET energy_consumed = NULL, total_cost = NULL WHERE id % 19 = 0");
    exec("DELETE FROM transactions WHERE id % 23 = 0");
    exec("DELETE FROM charge_points WHERE id = 'CP-GONE'");
    expect_every_route_same();

    // The station itself remains, so it must still be listed, with its totals back at zero.
    exec("DELETE FROM transactions WHERE charge_point_id = 'CP-EMPTY'");
    seed_random(now, 7, 300);
    expect_every_route_same();
}

// The server's own writes: a remote stop and the station's higher final reading after it, a forced
// stop, a station's stop, a stopped session billed later, a session started, a station removed
// with its sessions; the running totals follow each in its own statement.
TEST_F(AnalyticsTotals, TheServersWritesKeepEveryReportExact) {
    const auto now = shared::utc_now();
    seed_station("CP-A");
    seed_station("CP-B");
    // The price is per kWh: the 9000 Wh expected further down cost 9 x 1500 = 13500.
    seed_connector("CP-A", 1, 1500);
    seed_connector("CP-B", 1, 2000);
    seed_edges(now);
    const auto yesterday = now - 24h;  // across midnight: started on one day, stopped on the next
    // The last reading of 2100 makes the remote stop close at 2100 - 100 = 2000 Wh.
    const auto remote = seed({.charge_point_id = "CP-A", .meter_start = 100, .started_at = yesterday,
                              .status = "Active", .last_meter_value = 2100});
    const auto forced = seed({.charge_point_id = "CP-B", .meter_start = 50, .started_at = yesterday, .status = "Active"});
    const auto stopped = seed({.charge_point_id = "CP-B", .meter_start = 0, .started_at = yesterday, .status = "Active"});
    // Already completed with its energy but without a cost, so billing it later may change the
    // revenue and must leave the energy and the counts alone.
    const auto unbilled = seed({.charge_point_id = "CP-B", .meter_start = 0, .meter_stop = 4000,
                                .started_at = now - 2h, .stopped_at = now - 1h, .energy_consumed = 4000});
    expect_every_route_same();

    // An accepted remote stop closes the session at its last reading; the station's own stop
    // brings the higher final one.
    ASSERT_EQ(stop({.transaction_id = remote, .stop_reason = std::string(domain::kRemoteStopReason),
                    .reading = domain::StopReading::last_stored})
                  .effect,
              domain::StopEffect::stopped);
    expect_every_route_same();
    // The session is already stopped, so this replaces 2000 Wh with 9100 - 100 = 9000. The totals
    // may rise only by the 7000 between them, and the number of sessions must not change.
    ASSERT_EQ(stop({.transaction_id = remote, .meter_stop = 9100, .final_reading = true}).effect,
              domain::StopEffect::raised);
    EXPECT_EQ(scalar("SELECT energy_consumed || '|' || total_cost FROM transactions WHERE id = " + id_text(remote)),
              "9000|13500");
    expect_every_route_same();

    ASSERT_EQ(post("/api/v1/transactions/" + id_text(forced) + "/force-stop").status, 200u);
    expect_every_route_same();
    ASSERT_EQ(stop({.transaction_id = stopped, .meter_stop = 7000, .stop_reason = "Local"}).effect,
              domain::StopEffect::stopped);
    expect_every_route_same();

    domain::storage::Store billing;
    infra::db::bind_billing_sql(billing, handle_->db(), {});
    auto billed = velkora::test::run_async(runtime_.executor(),
                                           billing.run<domain::storage::billing::BillStopped>(unbilled), 20s);
    // The first test is for a failed call, the second for a call that found nothing to bill.
    ASSERT_TRUE(billed && *billed);
    expect_every_route_same();

    // An open session changes the active count and its start hour but none of the completed sums.
    seed({.charge_point_id = "CP-B", .started_at = now, .status = "Active"});
    // Removed through the API, so the server's own deletion is what has to take the sessions and
    // their totals along.
    ASSERT_EQ(del("/api/v1/charge-points/CP-A").status, 200u);
    EXPECT_EQ(scalar("SELECT count(*) FROM transactions WHERE charge_point_id = 'CP-A'"), "0");
    expect_every_route_same();
}

// Many sessions stopped at one instant (a restart ending them together): the window's currency
// is that of the latest of them by id that has one.
TEST_F(AnalyticsTotals, SessionsStoppedAtOneInstantGiveTheCurrencyOfTheLastId) {
    const auto now = shared::utc_now();
    seed_station("CP-A");
    seed_station("CP-B");
    // All rows share this one text, which leaves the id as the only thing that can decide between
    // them.
    const auto at = infra::db::to_db_time(now - 1s);
    const auto before = infra::db::to_db_time(now - 2h);
    const std::array<const char*, 3> currencies{"EUR", "USD", "UZS"};
    // The rows alternate between two stations and every fifth has no currency. The cost falls as
    // the id rises, so choosing by amount instead of by id would give a different row.
    for (int i = 0; i < 400; ++i)
        insert(i % 2 == 0 ? "CP-A" : "CP-B", "Completed", before, at, 100 + i, 1000 - i,
               i % 5 == 0 ? std::nullopt : std::optional<std::string>(currencies[static_cast<std::size_t>(i % 3)]));
    insert("CP-B", "Completed", before, at, 7, 3, "KZT");
    // This row and the next have higher ids than the KZT one but must not win: this one has no
    // currency, and the failed one is not a completed session.
    insert("CP-A", "Completed", before, at, 7, 999'999, std::nullopt);
    insert("CP-A", "Failed", before, at, 7, 3, "GBP");
    EXPECT_EQ(body(get("/api/v1/analytics/summary"))["data"]["currency"], "KZT");
    EXPECT_EQ(body(get("/api/v1/analytics/revenue?period=month"))["data"]["currency"], "KZT");
    expect_every_route_same();
    exec("DELETE FROM transactions WHERE currency = 'KZT'");
    // The last of the 400 has i = 399, which is not a multiple of 5 and so has a currency; 399 % 3
    // = 0 makes it EUR.
    EXPECT_EQ(body(get("/api/v1/analytics/summary"))["data"]["currency"], "EUR");  // the last of the 400 with one
    expect_every_route_same();
    // The lowest id loses every tie, so it can win only through a later stop. The next statement
    // moves its stop from one second before now to half a second before.
    exec("UPDATE transactions SET currency = 'GEL' WHERE id = (SELECT min(id) FROM transactions)");
    exec("UPDATE transactions SET stopped_at = '" + infra::db::to_db_time(now - 500ms) +
         "' WHERE id = (SELECT min(id) FROM transactions)");
    EXPECT_EQ(body(get("/api/v1/analytics/summary"))["data"]["currency"], "GEL");  // a later stop wins over ids
    expect_every_route_same();
}

// A file an earlier version wrote holds sessions and no totals: the upgrade adds them up from
// its rows.
TEST_F(AnalyticsTotals, AnEarlierFilesSessionsAreAddedUpOnTheUpgrade) {
    const auto now = shared::utc_now();
    seed_station("CP-A");
    seed_station("CP-B");
    seed_station("CP-C");
    seed_edges(now);
    seed_random(now, 55, 800);
    // Called by hand to shut the server down, so that the file can be altered and then opened
    // again by SetUp as on a restart.
    TearDown();
    query([](SQLite::Database& c) {
        // Removes what keeps and holds the running totals, while the sessions themselves stay in
        // the file.
        for (const char* name : {"analytics_totals_insert", "analytics_totals_update", "analytics_totals_delete"})
            c.exec(std::string("DROP TRIGGER ") + name);
        for (const char* name : {"analytics_completed_days", "analytics_start_hours", "analytics_station_totals"})
            c.exec(std::string("DROP TABLE ") + name);
        c.exec("DROP INDEX idx_transactions_started");
        c.exec("DROP INDEX idx_transactions_other_status");
        // Forgetting these two migrations makes them pending again, so the next start has to apply
        // them to a file that already has rows.
        c.exec("DELETE FROM schema_migrations WHERE version IN ('m20240101_000022_create_analytics_totals', "
               "'m20240101_000026_add_station_readings_to_totals')");
        return 0;
    });
    SetUp();
    // Shows that the upgrade filled the table from the old rows; without new writes nothing else
    // could have.
    EXPECT_NE(scalar("SELECT count(*) FROM analytics_completed_days"), "0");
    expect_every_route_same();
    // Deleting after the upgrade checks that later writes are followed again, and not only that
    // the first sums were right.
    exec("DELETE FROM transactions WHERE id % 5 = 0");
    expect_every_route_same();
}

}  // namespace
}  // namespace velkora::resttx::test
