// Instants of the whole four-digit-year range survive a round trip through a database file.
#include "db_test_support.hpp"

#include "shared/time/rfc3339.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <vector>

namespace velkora::infra::db::testing {
namespace {

using shared::UtcTime;

// Each text is parsed, formatted, stored as TEXT in a SQLite file, then read back and parsed
// again; the instant and its three printed forms must match the table. The row id is the index
// into the case table, which ties a row to its expectations. The second test needs no database and
// checks arithmetic on instants at both ends of the range.
TEST(TimestampRange, TextsOfEveryYearGoThroughTheDatabaseUnchanged) {
    struct Case {
        const char* given;   // as a user or a station sends it
        const char* stored;  // the stored and REST form
        const char* z;       // the live-event form
        const char* millis;  // the three-digit form
    };
    // Offsets are folded into UTC: 05:30 at +05:30 becomes 00:00. Fractions print in groups of
    // three digits, so .5 becomes .500, and none is printed when it is zero. Digits beyond a
    // form's precision are cut, not rounded: .999999 gives .999 in milliseconds, and ten nines
    // give nine. The 1677 row ending in 191 and the 2262 row ending in 808 lie one nanosecond
    // outside what a signed 64-bit count of nanoseconds since 1970 can hold.
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00+00:00", "0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {"0001-01-01T05:30:00.000000001+05:30", "0001-01-01T00:00:00.000000001+00:00",
         "0001-01-01T00:00:00.000000001Z", "0001-01-01T00:00:00.000Z"},
        {"1677-01-01T00:00:00.5-01:00", "1677-01-01T01:00:00.500+00:00", "1677-01-01T01:00:00.500Z",
         "1677-01-01T01:00:00.500Z"},
        {"1677-09-21T00:12:43.145224191Z", "1677-09-21T00:12:43.145224191+00:00", "1677-09-21T00:12:43.145224191Z",
         "1677-09-21T00:12:43.145Z"},
        {"1969-12-31T23:59:59.999999Z", "1969-12-31T23:59:59.999999+00:00", "1969-12-31T23:59:59.999999Z",
         "1969-12-31T23:59:59.999Z"},
        {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00+00:00", "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z"},
        {"1970-01-01 01:00:00.25+01:00", "1970-01-01T00:00:00.250+00:00", "1970-01-01T00:00:00.250Z",
         "1970-01-01T00:00:00.250Z"},
        {"2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16.854775807+00:00", "2262-04-11T23:47:16.854775807Z",
         "2262-04-11T23:47:16.854Z"},
        {"2262-04-11T23:47:16.854775808Z", "2262-04-11T23:47:16.854775808+00:00", "2262-04-11T23:47:16.854775808Z",
         "2262-04-11T23:47:16.854Z"},
        {"2263-01-01T00:00:00+00:00", "2263-01-01T00:00:00+00:00", "2263-01-01T00:00:00Z", "2263-01-01T00:00:00.000Z"},
        {"2400-02-29T12:00:00.123Z", "2400-02-29T12:00:00.123+00:00", "2400-02-29T12:00:00.123Z",
         "2400-02-29T12:00:00.123Z"},
        {"9999-12-31T23:59:59+01:00", "9999-12-31T22:59:59+00:00", "9999-12-31T22:59:59Z", "9999-12-31T22:59:59.000Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59+00:00", "9999-12-31T23:59:59Z", "9999-12-31T23:59:59.000Z"},
        {"9999-12-31t23:59:59.9999999999z", "9999-12-31T23:59:59.999999999+00:00", "9999-12-31T23:59:59.999999999Z",
         "9999-12-31T23:59:59.999Z"},
    };

    TempDir dir;
    SQLite::Database db(dir.file("times.db"), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE times (id INTEGER PRIMARY KEY, at TEXT NOT NULL)");
    std::vector<UtcTime> given;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto parsed = shared::parse_rfc3339(cases[i].given);
        ASSERT_TRUE(parsed) << cases[i].given << ": " << parsed.error();
        given.push_back(*parsed);
        SQLite::Statement insert(db, "INSERT INTO times (id, at) VALUES (?, ?)");
        // Ids start at 0, so the id read back indexes the case table directly.
        insert.bind(1, static_cast<int>(i));
        insert.bind(2, shared::format_rfc3339(*parsed));
        insert.exec();
    }

    // The order by id matters: the loop pairs rows with the parsed instants by position.
    SQLite::Statement select(db, "SELECT id, at FROM times ORDER BY id");
    std::vector<UtcTime> read;
    while (select.executeStep()) {
        const auto& c = cases[select.getColumn(0).getInt()];
        const std::string text = select.getColumn(1).getString();
        EXPECT_EQ(text, c.stored) << c.given;
        auto back = shared::parse_rfc3339(text);
        ASSERT_TRUE(back) << text;
        // The current instant is appended only at the end of the loop, so read.size() is still
        // this row's index.
        EXPECT_TRUE(*back == given[read.size()]) << c.given;
        EXPECT_EQ(shared::format_rfc3339(*back), c.stored);
        EXPECT_EQ(shared::format_rfc3339_z(*back), c.z);
        EXPECT_EQ(shared::format_rfc3339_millis(*back), c.millis);
        // The Z form keeps all nine digits and must parse to the same instant. The millisecond
        // form gets no such check because it drops digits.
        auto from_z = shared::parse_rfc3339(c.z);
        EXPECT_TRUE(from_z && *from_z == *back) << c.z;
        read.push_back(*back);
    }
    // Without this a query that returned no rows would pass the loop unchecked, and front() and
    // back() below need a non-empty vector.
    ASSERT_EQ(read.size(), std::size(cases));

    // Read back, the instants keep their order across the old 64-bit limits (the table lists them in time order).
    EXPECT_TRUE(std::ranges::is_sorted(read));
    EXPECT_TRUE(read.front() > shared::kEarliestUtc);
    // The last row, cut to nine nines, is exactly the latest instant, while the first row lies
    // strictly after the earliest.
    EXPECT_TRUE(read.back() == shared::kLatestUtc);
}

TEST(TimestampRange, InstantArithmeticReachesPastTheOldLimits) {
    const auto never = shared::parse_rfc3339("9999-12-31T23:59:59Z");
    const auto first = shared::parse_rfc3339("0001-01-01T00:00:00Z");
    // Both results are dereferenced below, so a failed parse has to stop the test here.
    ASSERT_TRUE(never && first);
    EXPECT_TRUE(*first < shared::utc_now() && shared::utc_now() < *never);
    // From year 1 to the start of year 10000 there are 9999 * 365 + 2424 leap days = 3,652,059
    // days. The span ends one second short of that, so floor gives one day less. In nanoseconds it
    // would not fit 64 bits.
    EXPECT_EQ(std::chrono::floor<std::chrono::days>(*never - *first).count(), 3'652'058);
    // A day back gives 9999-12-30T23:59:59, and the added millisecond shows that the fine part
    // survives next to a large value.
    EXPECT_EQ(shared::format_rfc3339(*never - std::chrono::hours{24} + std::chrono::milliseconds{1}),
              "9999-12-30T23:59:59.001+00:00");
    EXPECT_EQ(shared::format_rfc3339(*first + std::chrono::microseconds{1}), "0001-01-01T00:00:00.000001+00:00");
}

}  // namespace
}  // namespace velkora::infra::db::testing
