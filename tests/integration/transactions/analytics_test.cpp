// The analytics routes over seeded rows. Rows stopped or started after now are inside every
// window (the windows have no upper bound), which keeps the calendar cases independent of the
// day the tests run.
#include "rest_tx_fixture.hpp"

#include "support/fake_station.hpp"

namespace velkora::resttx::test {
namespace {

using Analytics = RestTxTest;

// Builds the peak-hours body: 24 entries in hour order, zeros for hours missing from non_zero,
// which holds (hour, count, energy). The busiest hour is passed in rather than worked out, so each
// test states the expected tie-break itself.
std::string hours_json(const std::vector<std::tuple<int, int, int>>& non_zero, int busiest) {
    Json hours = Json::array();
    for (int h = 0; h < 24; ++h) {
        int count = 0, energy = 0;
        for (auto [hour, n, e] : non_zero)
            if (hour == h) count = n, energy = e;
        hours.push_back(Json{{"hour", h}, {"transaction_count", count}, {"energy_wh", energy}});
    }
    Json data;
    data["hours"] = hours;
    data["busiest_hour"] = busiest;
    return Json{{"success", true}, {"data", data}}.dump();
}

// Json's key order is sorted; compare the parsed bodies.
Json parsed(const std::string& text) { return Json::parse(text); }

// The bodies are compared as raw text, so the key order and the absence of extra keys are checked
// as well as the values. Revenue answers carry a currency even with no rows; energy answers have
// none.
TEST_F(Analytics, AnEmptyDatabaseGivesZerosAndTheDefaultCurrency) {
    struct Case {
        std::string target;
        std::string body;
    };
    const std::vector<Case> cases{
        {"/api/v1/analytics/summary",
         R"({"success":true,"data":{"total_stations":0,"stations_online":0,"stations_offline":0,)"
         R"("active_transactions":0,"transactions_today":0,"revenue_today":0,"revenue_month":0,)"
         R"("energy_today_wh":0,"energy_month_wh":0,"currency":"UZS"}})"},
        {"/api/v1/analytics/station-uptime", R"({"success":true,"data":{"stations":[]}})"},
        {"/api/v1/analytics/revenue",
         R"({"success":true,"data":{"granularity":"day","buckets":[],"total_revenue":0,"currency":"UZS"}})"},
        {"/api/v1/analytics/revenue?period=month",
         R"({"success":true,"data":{"granularity":"month","buckets":[],"total_revenue":0,"currency":"UZS"}})"},
        {"/api/v1/analytics/energy",
         R"({"success":true,"data":{"granularity":"day","buckets":[],"total_energy_wh":0}})"},
        {"/api/v1/analytics/energy?period=week",
         R"({"success":true,"data":{"granularity":"week","buckets":[],"total_energy_wh":0}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto r = get(c.target);
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, c.body);
    }
    // With no rows all 24 hours tie at zero transactions, and the latest hour wins a tie, so the
    // busiest hour is 23.
    EXPECT_EQ(parsed(get("/api/v1/analytics/peak-hours").body), parsed(hours_json({}, 23)));
}

// Buckets follow the stop time, not the start: the row stopped at 2031-01-01 00:00 started at
// 23:00 on 2030-12-31 and is still expected under 2031-01-01 and 2031-01.
TEST_F(Analytics, RevenueAndEnergyBucketsByDayIsoWeekAndMonth) {
    seed_station("CP-1");
    // Seeds a session that ran for one hour up to the given stop, leaving the status to the
    // fixture's default. An empty optional stores no value for that column.
    auto done = [&](UtcTime stopped, std::optional<int> cost, std::optional<int> energy,
                    std::optional<std::string> currency) {
        seed({.started_at = stopped - 1h,
              .stopped_at = stopped,
              .energy_consumed = energy,
              .total_cost = cost,
              .currency = std::move(currency)});
    };
    // The year of an ISO week can differ from the calendar year. This row belongs to the week
    // 2031-W01 but to the month 2030-12, so a week label built from the calendar year would fail
    // here.
    done(utc(2030, 12, 30, 10h), 100, 1000, "EUR");                           // Monday of 2031-W01
    done(utc(2031, 1, 1), 200, 2000, std::nullopt);                           // Wednesday, same ISO week
    done(utc(2031, 1, 5, 23h, 59min, 59s, 999ms), 300, 3000, "USD");          // its Sunday, last millisecond
    // A row without cost or energy still makes its bucket: the sums are 0 and the count is 1.
    done(utc(2031, 1, 6), std::nullopt, std::nullopt, "UZS");                 // next week; no money, no energy
    // Negative energy is added as it is, neither dropped nor raised to zero, so this bucket and
    // the total both go down by 500.
    done(utc(2031, 2, 28, 12h), 50, -500, std::nullopt);                      // last day of a 28-day February
    // This day is in week 9 of 2032 as the row above is in week 9 of 2031. The two must stay
    // separate buckets, 2031-W09 and 2032-W09.
    done(utc(2032, 2, 29, 12h), 60, 600, "KZT");                              // a leap day
    done(utc(2038, 1, 1, 6h), 7, 70, std::nullopt);                           // Friday: 2037-W53; the latest row
    // The large amounts make a leak through the window's lower bound obvious in the totals, which
    // otherwise come to 717 and 6170.
    done(utc(2020, 1, 1), 100000, 100000, "GBP");                             // outside every window
    // Has a stop time and a cost but is not completed, so it must stay out of every bucket.
    // Filtering on the stop time alone would add 9999.
    seed({.started_at = utc(2031, 1, 1), .stopped_at = utc(2031, 1, 1), .status = "Active", .total_cost = 9999});

    struct Case {
        std::string period;  // the query value; none: no query
        std::string granularity;
        std::vector<std::tuple<std::string, int, int>> revenue;  // label, sum, count
        std::vector<int> energy;                                 // sums, same labels
    };
    // The week sums follow from the rows: 2031-W01 takes 100 + 200 + 300 = 600 from three
    // sessions, while by month the first of them stays in 2030-12 and January gets 500. "Week"
    // with a capital is not a known period: it is grouped by day, yet the answer repeats the text
    // it was given as the granularity.
    const std::vector<Case> cases{
        {"", "day",
         {{"2030-12-30", 100, 1}, {"2031-01-01", 200, 1}, {"2031-01-05", 300, 1}, {"2031-01-06", 0, 1},
          {"2031-02-28", 50, 1}, {"2032-02-29", 60, 1}, {"2038-01-01", 7, 1}},
         {1000, 2000, 3000, 0, -500, 600, 70}},
        {"week", "week",
         {{"2031-W01", 600, 3}, {"2031-W02", 0, 1}, {"2031-W09", 50, 1}, {"2032-W09", 60, 1}, {"2037-W53", 7, 1}},
         {6000, 0, -500, 600, 70}},
        {"month", "month",
         {{"2030-12", 100, 1}, {"2031-01", 500, 3}, {"2031-02", 50, 1}, {"2032-02", 60, 1}, {"2038-01", 7, 1}},
         {1000, 5000, -500, 600, 70}},
        {"Week", "Week",
         {{"2030-12-30", 100, 1}, {"2031-01-01", 200, 1}, {"2031-01-05", 300, 1}, {"2031-01-06", 0, 1},
          {"2031-02-28", 50, 1}, {"2032-02-29", 60, 1}, {"2038-01-01", 7, 1}},
         {1000, 2000, 3000, 0, -500, 600, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("period=" + c.period);
        const std::string query = c.period.empty() ? "" : "?period=" + c.period;
        Json revenue_buckets = Json::array(), energy_buckets = Json::array();
        long total = 0, total_energy = 0;
        // Revenue and energy share labels and counts, so one loop builds both expected lists. Each
        // energy vector must have as many entries as its revenue list, in the same order.
        for (std::size_t i = 0; i < c.revenue.size(); ++i) {
            // The order of the pushes matters: the parsed comparison ignores the order of keys but
            // not that of array elements, so the buckets must come oldest first.
            const auto& [label, sum, count] = c.revenue[i];
            revenue_buckets.push_back(Json{{"period", label}, {"revenue", sum}, {"transaction_count", count}});
            energy_buckets.push_back(Json{{"period", label}, {"energy_wh", c.energy[i]}, {"transaction_count", count}});
            total += sum;
            total_energy += c.energy[i];
        }
        // The latest-stopped row has no currency: the one before it with a currency counts.
        EXPECT_EQ(parsed(get("/api/v1/analytics/revenue" + query).body),
                  (Json{{"success", true},
                        {"data",
                         {{"granularity", c.granularity},
                          {"buckets", revenue_buckets},
                          {"total_revenue", total},
                          {"currency", "KZT"}}}}));
        // The same seven rows add up to 1000 + 2000 + 3000 + 0 - 500 + 600 + 70 = 6170 for every
        // grouping.
        EXPECT_EQ(parsed(get("/api/v1/analytics/energy" + query).body),
                  (Json{{"success", true},
                        {"data",
                         {{"granularity", c.granularity},
                          {"buckets", energy_buckets},
                          {"total_energy_wh", total_energy}}}}));
    }
    // A period given without a value is not the same as a missing one: the granularity is repeated
    // as given instead of becoming "day", while the grouping is still by day with its seven
    // buckets.
    EXPECT_EQ(body(get("/api/v1/analytics/revenue?period="))["data"]["granularity"], "");
    EXPECT_EQ(body(get("/api/v1/analytics/revenue?period="))["data"]["buckets"].size(), 7u);
    // A row inside the 90-day window but not the 30-day one.
    done(shared::utc_now() - hours(24 * 60), 1, 1, std::nullopt);
    // The 60-day-old row has revenue 1 and energy 1. The daily report leaves it out and stays at
    // 717; the weekly and monthly ones reach back far enough to count it, giving 718 and 6170 + 1
    // = 6171.
    EXPECT_EQ(body(get("/api/v1/analytics/revenue"))["data"]["total_revenue"], 717);
    EXPECT_EQ(body(get("/api/v1/analytics/revenue?period=week"))["data"]["total_revenue"], 718);
    EXPECT_EQ(body(get("/api/v1/analytics/energy?period=month"))["data"]["total_energy_wh"], 6171);
}

// Sessions are grouped by the hour they started, whatever the day, and each status counts, unlike
// in the revenue and energy reports.
TEST_F(Analytics, PeakHoursCountEveryStatusByUtcHourAndTheLatestTieWins) {
    seed_station("CP-1");
    auto started = [&](UtcTime at, std::string status, std::optional<int> energy) {
        seed({.started_at = at, .status = std::move(status), .energy_consumed = energy});
    };
    // Hour 9 gets two sessions with 100 + 50 = 150, even though one of them failed and started in
    // the last second of the hour.
    started(utc(2031, 5, 1, 9h), "Completed", 100);
    started(utc(2031, 5, 2, 9h, 59min, 59s), "Failed", 50);
    // A session without energy still counts as a start, so hour 17 has two sessions and an energy
    // of -20.
    started(utc(2031, 5, 1, 17h), "Active", std::nullopt);
    started(utc(2031, 5, 3, 17h, 30min), "Completed", -20);
    started(utc(2031, 5, 3, 0h), "Completed", 5);
    // Its hour depends on when the test runs, so it cannot be part of a fixed list of hours. The
    // wide windows below check only the sums over all hours.
    started(shared::utc_now() - hours(24 * 40), "Completed", 1000);  // only in windows over 40 days

    // Hours 9 and 17 tie with two starts each, and the later one is the busiest even though its
    // energy is lower.
    const auto recent = hours_json({{0, 1, 5}, {9, 2, 150}, {17, 2, -20}}, 17);
    struct Case {
        std::string query;
        std::string body;
    };
    // All of these leave out the 40-day-old row. A window of zero days still counts the five
    // others because they start after now and there is no upper bound, and a parameter the route
    // does not know is ignored.
    const std::vector<Case> cases{
        {"", recent},
        {"?days=30", recent},
        {"?days=0", recent},
        {"?days=30&granularity=hour", recent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto r = get("/api/v1/analytics/peak-hours" + c.query);
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(parsed(r.body), parsed(c.body));
    }
    // The old row lands on the hour it started, whatever that is; the totals show it.
    for (const auto* wide : {"?days=41", "?days=4294967295"}) {
        // 4294967295 is the largest 32-bit unsigned number. Counting that many days back from now
        // must still give a usable lower bound and not lose rows.
        SCOPED_TRACE(wide);
        const auto data = body(get(std::string("/api/v1/analytics/peak-hours") + wide))["data"];
        long count = 0, energy = 0;
        for (const auto& h : data["hours"]) count += h["transaction_count"].get<long>(), energy += h["energy_wh"].get<long>();
        // The five rows ahead of now and the old one make 6, with energy 150 - 20 + 5 + 1000 =
        // 1135.
        EXPECT_EQ(count, 6);
        EXPECT_EQ(energy, 1135);
    }

    struct Refusal {
        std::string query;
        std::string text;
    };
    // The number is read as 32-bit unsigned, so a minus sign is already an invalid digit and
    // 4294967296, one past the maximum, is too large. The refusal is plain text rather than the
    // usual JSON envelope.
    for (const auto& c : std::vector<Refusal>{{"?days=-1", "days: invalid digit found in string"},
                                              {"?days=abc", "days: invalid digit found in string"},
                                              {"?days=4294967296", "days: number too large to fit in target type"},
                                              {"?days=1&days=2", "duplicate field `days`"}}) {
        SCOPED_TRACE(c.query);
        const auto r = get("/api/v1/analytics/peak-hours" + c.query);
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.body, "Failed to deserialize query string: " + c.text);
    }
    EXPECT_EQ(get("/api/v1/analytics/revenue?period=a&period=b").body,
              "Failed to deserialize query string: duplicate field `period`");
}

// The expected day and month come from the clock read here, while the route reads its own, so both
// must fall on the same UTC day.
TEST_F(Analytics, TheSummaryCountsTodayAndThisMonthInUtc) {
    const auto now = shared::utc_now();
    const auto today = floor<days>(now);
    // On the first of a month yesterday belongs to the month before, so the row stopped one second
    // before today drops out of the month's figures too.
    const bool first_of_month = year_month_day{today}.day() == day{1};
    const UtcTime today_start{today};

    for (const auto* id : {"CP-1", "CP-2", "CP-3"}) seed_station(id);
    // Today's bound is inclusive: a stop exactly at midnight UTC counts as today.
    seed({.stopped_at = today_start, .energy_consumed = 1000, .total_cost = 100, .currency = "EUR"});
    seed({.stopped_at = today_start - 1s, .energy_consumed = 10, .total_cost = 10, .currency = "GBP"});
    // Stopped 40 days ahead, this row counts for today and for the month because neither has an
    // upper bound. It is also the latest stop, which makes its currency the reported one.
    seed({.stopped_at = today_start + hours(24 * 40), .energy_consumed = 1, .total_cost = 1, .currency = "USD"});
    seed({.stopped_at = now, .currency = std::nullopt});  // no money, no energy, no currency: still counted
    seed({.stopped_at = utc(2001, 1, 1), .energy_consumed = 7, .total_cost = 7});
    seed({.status = "Active"});
    seed({.status = "Active"});
    // Only completed sessions bring revenue; counting this failed one would turn 101 into 601.
    seed({.stopped_at = now, .status = "Failed", .total_cost = 500});

    // Two live sessions, one of them of a station without a row.
    velkora::test::FakeStation cp1(*handle_->registry(), *handle_->command_sender(), "CP-1", domain::OcppVersion::V16);
    velkora::test::FakeStation ghost(*handle_->registry(), *handle_->command_sender(), "GHOST",
                                     domain::OcppVersion::V201);

    const auto data = body(get("/api/v1/analytics/summary"))["data"];
    EXPECT_EQ(data["total_stations"], 3);
    // Online counts live sessions, not stored stations, so GHOST is included. Offline is the
    // difference, 3 - 2 = 1, although two of the stored stations have no session.
    EXPECT_EQ(data["stations_online"], 2);
    EXPECT_EQ(data["stations_offline"], 1);
    EXPECT_EQ(data["active_transactions"], 2);
    // Today's rows are those stopped at midnight, at now and 40 days ahead: three sessions,
    // revenue 100 + 1 and energy 1000 + 1. The month adds the 10 of yesterday's row unless a new
    // month began today.
    EXPECT_EQ(data["transactions_today"], 3);
    EXPECT_EQ(data["revenue_today"], 101);
    EXPECT_EQ(data["energy_today_wh"], 1001);
    EXPECT_EQ(data["revenue_month"], first_of_month ? 101 : 111);
    EXPECT_EQ(data["energy_month_wh"], first_of_month ? 1001 : 1011);
    EXPECT_EQ(data["currency"], "USD");  // of the latest-stopped row that has one

    velkora::test::FakeStation cp2(*handle_->registry(), *handle_->command_sender(), "CP-2", domain::OcppVersion::V16);
    velkora::test::FakeStation other(*handle_->registry(), *handle_->command_sender(), "OTHER", domain::OcppVersion::V16);
    velkora::test::FakeStation more(*handle_->registry(), *handle_->command_sender(), "MORE", domain::OcppVersion::V16);
    const auto crowded = body(get("/api/v1/analytics/summary"))["data"];
    // The two earlier sessions are still in scope, which makes five for three stored stations.
    // Offline stops at 0 instead of becoming -2.
    EXPECT_EQ(crowded["stations_online"], 5);
    EXPECT_EQ(crowded["stations_offline"], 0);
}

TEST_F(Analytics, StationUptimeListsEveryStationInIdOrderWithItsTotals) {
    const auto now = shared::utc_now();
    // Cutting now to whole seconds before adding 250 ms fixes the fraction, so the formatted text
    // must end in .250.
    const auto heartbeat = floor<seconds>(now) - 120s + 250ms;
    // The stations are seeded out of id order, so the expected order A, B, C cannot come from the
    // order of insertion.
    seed_station("CP-B", heartbeat, "Online");
    seed_station("CP-A", std::nullopt, "Unknown");
    // A heartbeat ahead of now, as from a station whose clock runs fast, must give a negative age
    // and not be cut to zero.
    seed_station("CP-C", floor<seconds>(now) + 3600s, "Offline");
    seed({.charge_point_id = "CP-B", .energy_consumed = 1500});
    seed({.charge_point_id = "CP-B", .energy_consumed = -200});
    seed({.charge_point_id = "CP-B"});
    // The active and failed sessions carry 999 each and must not show up: CP-B has three completed
    // ones with 1500 - 200 + nothing = 1300.
    seed({.charge_point_id = "CP-B", .status = "Active", .energy_consumed = 999});
    seed({.charge_point_id = "CP-C", .status = "Failed", .energy_consumed = 999});
    velkora::test::FakeStation live(*handle_->registry(), *handle_->command_sender(), "CP-B", domain::OcppVersion::V16);

    const auto r = get("/api/v1/analytics/station-uptime");
    ASSERT_EQ(r.status, 200u);
    const auto stations = body(r)["data"]["stations"];
    ASSERT_EQ(stations.size(), 3u);

    // Parsing sorts the keys, so this text is in alphabetical order. Without a heartbeat, both the
    // heartbeat and its age are left out rather than written as null.
    EXPECT_EQ(stations[0].dump(), R"({"charge_point_id":"CP-A","is_connected":false,"model":"Model-CP-A",)"
                                  R"("status":"Unknown","total_energy_wh":0,"total_transactions":0,"vendor":"Volt"})");
    const auto& b = stations[1];
    EXPECT_EQ(b["charge_point_id"], "CP-B");
    EXPECT_EQ(b["is_connected"], true);
    EXPECT_EQ(b["last_heartbeat"], shared::format_rfc3339(heartbeat));
    EXPECT_TRUE(b["last_heartbeat"].get<std::string>().ends_with(".250+00:00"));
    // The real age is between 119.75 and 120.75 seconds plus the time until the request, so whole
    // seconds can start at 119. The upper limit leaves a few seconds for a slow run.
    EXPECT_GE(b["seconds_since_heartbeat"].get<long>(), 119);
    EXPECT_LE(b["seconds_since_heartbeat"].get<long>(), 125);
    EXPECT_EQ(b["total_transactions"], 3);
    EXPECT_EQ(b["total_energy_wh"], 1300);
    const auto& c = stations[2];
    EXPECT_EQ(c["status"], "Offline");
    EXPECT_LE(c["seconds_since_heartbeat"].get<long>(), -3590);
    EXPECT_EQ(c["total_transactions"], 0);

    // The keys come in their stated order.
    EXPECT_NE(r.body.find(R"({"charge_point_id":"CP-A","vendor":"Volt","model":"Model-CP-A","status":"Unknown",)"
                          R"("is_connected":false,"total_transactions":0,"total_energy_wh":0})"),
              std::string::npos)
        << r.body;
}

// A failed query must not look like an empty database, whose answer is a 200 full of zeros. The
// error has to name the table that could not be read.
TEST_F(Analytics, AFailedReadAnswers500InsteadOfZeros) {
    seed_station("CP-1");
    exec("DROP TABLE transactions");
    // The uptime report takes its sums from this table and not from the sessions, so its error
    // names this one.
    exec("DROP TABLE analytics_station_totals");
    for (const auto& [target, table] : std::vector<std::pair<std::string, std::string>>{
             {"/api/v1/analytics/summary", "transactions"},
             {"/api/v1/analytics/station-uptime", "analytics_station_totals"},
             {"/api/v1/analytics/revenue", "transactions"},
             {"/api/v1/analytics/energy?period=month", "transactions"},
             {"/api/v1/analytics/peak-hours", "transactions"}}) {
        SCOPED_TRACE(target);
        const auto r = get(target);
        EXPECT_EQ(r.status, 500u);
        EXPECT_EQ(body(r)["success"], false);
        EXPECT_EQ(body(r)["data"], nullptr);
        EXPECT_NE(body(r)["error"].get<std::string>().find("no such table: " + table), std::string::npos) << r.body;
    }
}

TEST_F(Analytics, AnyRoleMayReadButOnlyWithAnIdentity) {
    EXPECT_EQ(client_->get("/api/v1/analytics/summary", viewer_).status, 200u);
    EXPECT_EQ(client_->get("/api/v1/analytics/summary").status, 401u);
    // The admin identity rules out a refusal over the role, so the 405 can only be about the
    // method.
    EXPECT_EQ(client_->request("POST", "/api/v1/analytics/summary", {}, admin_).status, 405u);
}

}  // namespace
}  // namespace velkora::resttx::test
