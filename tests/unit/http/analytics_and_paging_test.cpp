// Pure rules of the analytics feeds and the transaction lists: bucket labels on the UTC
// calendar, windows, the busiest hour, page counts.
#include "application/analytics/analytics_service.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace velkora::http {
namespace {

namespace analytics = app::analytics;

using namespace std::chrono;
using namespace std::chrono_literals;
using shared::UtcTime;

UtcTime utc(int y, unsigned m, unsigned d, nanoseconds into_day = 0ns) {
    return UtcTime{sys_days{year{y} / month{m} / day{d}}.time_since_epoch() + into_day};
}

TEST(BucketKey, LabelsFollowTheUtcCalendarAndTheIsoWeekYear) {
    struct Case {
        std::string period;
        UtcTime time;
        std::string label;
    };
    const auto last_ns = 24h - 1ns;
    const std::vector<Case> cases{
        {"week", utc(2024, 12, 30), "2025-W01"},  // Monday: week 1 of the next year
        {"week", utc(2027, 1, 1), "2026-W53"},    // Friday: last week of the previous year
        {"week", utc(2026, 12, 28), "2026-W53"},
        {"week", utc(2027, 1, 3, last_ns), "2026-W53"},  // Sunday, last nanosecond
        {"week", utc(2027, 1, 4), "2027-W01"},
        {"week", utc(2021, 1, 3), "2020-W53"},
        {"week", utc(2020, 12, 31), "2020-W53"},
        {"week", utc(2008, 12, 29), "2009-W01"},
        {"week", utc(2010, 1, 3), "2009-W53"},
        {"week", utc(2025, 3, 7), "2025-W10"},
        {"month", utc(2025, 3, 7), "2025-03"},
        {"month", utc(2024, 2, 29, last_ns), "2024-02"},  // leap day
        {"month", utc(2024, 3, 1), "2024-03"},
        {"month", utc(2023, 2, 28, last_ns), "2023-02"},
        {"month", utc(2025, 4, 30, last_ns), "2025-04"},  // 30-day month
        {"month", utc(2025, 12, 31, last_ns), "2025-12"},
        {"day", utc(2025, 3, 7, last_ns), "2025-03-07"},
        {"day", utc(2025, 3, 8), "2025-03-08"},
        {"Week", utc(2025, 3, 7), "2025-03-07"},  // periods compare exactly
        {"", utc(2025, 3, 7), "2025-03-07"},
        {"fortnight", utc(2025, 1, 1), "2025-01-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period + " " + shared::format_rfc3339(c.time));
        EXPECT_EQ(analytics::bucket_key(c.period, c.time), c.label);
    }
}

TEST(BucketKey, LabelsSortAsTheirTimes) {
    std::string previous;
    for (const auto* period : {"day", "week", "month"})
        for (auto t = utc(2024, 11, 1); t < utc(2027, 3, 1); t += 24h) {
            const auto label = analytics::bucket_key(period, t);
            if (t > utc(2024, 11, 1)) {
                EXPECT_LE(previous, label) << period;
            }
            previous = label;
        }
}

TEST(AnalyticsWindow, PeriodsAndClampedStarts) {
    EXPECT_EQ(analytics::period_window("day"), 2'592'000s);
    EXPECT_EQ(analytics::period_window("week"), 7'776'000s);
    EXPECT_EQ(analytics::period_window("month"), 31'536'000s);
    EXPECT_EQ(analytics::period_window("Month"), 2'592'000s);

    const auto now = utc(2026, 12, 15, 8h);
    EXPECT_EQ(analytics::window_start(now, 0s), now);
    EXPECT_EQ(analytics::window_start(now, 86'400s), now - 24h);
    // Further back than the clock reaches: no lower bound at all.
    EXPECT_EQ(analytics::window_start(now, seconds(std::int64_t{4'294'967'295} * 86'400)), std::nullopt);
}

TEST(BusiestHour, TheLatestOfEqualMaximaWins) {
    auto hours = [](std::initializer_list<std::pair<std::uint32_t, std::uint64_t>> counts) {
        std::vector<analytics::PeakHourEntry> out(24);
        for (std::uint32_t h = 0; h < 24; ++h) out[h].hour = h;
        for (auto [h, n] : counts) out[h].transaction_count = n;
        return out;
    };
    EXPECT_EQ(analytics::busiest_hour(hours({})), 23u);
    EXPECT_EQ(analytics::busiest_hour(hours({{9, 4}, {17, 4}})), 17u);
    EXPECT_EQ(analytics::busiest_hour(hours({{9, 5}, {17, 4}})), 9u);
    EXPECT_EQ(analytics::busiest_hour(hours({{0, 1}})), 0u);
}

TEST(TransactionPaging, TotalPagesRoundUpAndSaturate) {
    constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::uint64_t total;
        std::uint32_t limit;
        std::uint32_t pages;
    };
    for (const auto& c : std::vector<Case>{{0, 50, 0},
                                           {0, 0, 0},
                                           {1, 0, kMax},
                                           {120, 50, 3},
                                           {100, 50, 2},
                                           {1, kMax, 1},
                                           {std::uint64_t{kMax} * 3, 1, kMax}}) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + std::to_string(c.limit));
        EXPECT_EQ(transactions::total_pages(c.total, c.limit), c.pages);
    }
}

TEST(TransactionDto, EnergyComesFromTheMeterNotTheStoredColumn) {
    domain::Transaction t;
    t.meter_start = 1000;
    EXPECT_EQ(transactions::TransactionDto::from_domain(t).energy_consumed_wh, std::nullopt);
    t.last_meter_value = 1500;
    EXPECT_EQ(transactions::TransactionDto::from_domain(t).energy_consumed_wh, 500);
    t.meter_stop = 900;  // a meter that went backwards
    EXPECT_EQ(transactions::TransactionDto::from_domain(t).energy_consumed_wh, -100);
    t.meter_start = 3'000'000'000;  // a register past 32 bits
    t.meter_stop = 3'000'010'000;
    EXPECT_EQ(transactions::TransactionDto::from_domain(t).energy_consumed_wh, 10'000);
    // Before its start reading arrived a session shows no consumed energy.
    t.meter_stop.reset();
    t.meter_start = 0;
    t.start_reading_pending = true;
    EXPECT_EQ(transactions::TransactionDto::from_domain(t).energy_consumed_wh, std::nullopt);
}

}  // namespace
}  // namespace velkora::http
