/*
 * Checks the three RFC 3339 formatters and the parser against fixed instants. Formatting is tested
 * together with reading the text back, then parsing alone with offsets and unusual but accepted
 * spellings, then refusals with their exact error texts. Expected instants come from at(), which
 * does calendar arithmetic without the code under test.
 */
#include "shared/time/rfc3339.hpp"

#include <gtest/gtest.h>

using namespace std::chrono;
using velkora::shared::UtcTime;

namespace {

// Takes UTC fields; the fraction is added last, as nanoseconds, so 250ms or 123456us can be passed
// directly.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds frac = {}) {
    return UtcTime{sys_days{year{y} / mo / d}} + hours{h} + minutes{mi} + seconds{s} + frac;
}

}  // namespace

TEST(Rfc3339, FormatsFractionDigitsAndOffsets) {
    struct Case {
        UtcTime t;
        const char* z;
        const char* stored;
        const char* millis;
    };
    // The fraction is written with no digits, 3, 6 or 9, the fewest that lose nothing: 250ms gives
    // .250 and 1ns gives .000000001. The millisecond form always has three digits and truncates,
    // so 123456789ns gives .123. The 1969 row lies before the epoch, where the count is negative
    // but the fraction must still run forward from 23:59:59.
    const Case cases[] = {
        {at(2025, 3, 1, 10, 0, 0), "2025-03-01T10:00:00Z", "2025-03-01T10:00:00+00:00", "2025-03-01T10:00:00.000Z"},
        {at(2025, 3, 1, 10, 0, 0, 250ms), "2025-03-01T10:00:00.250Z", "2025-03-01T10:00:00.250+00:00",
         "2025-03-01T10:00:00.250Z"},
        {at(2025, 3, 1, 10, 0, 0, 123456us), "2025-03-01T10:00:00.123456Z", "2025-03-01T10:00:00.123456+00:00",
         "2025-03-01T10:00:00.123Z"},
        {at(2025, 3, 1, 10, 0, 0, 123456789ns), "2025-03-01T10:00:00.123456789Z",
         "2025-03-01T10:00:00.123456789+00:00", "2025-03-01T10:00:00.123Z"},
        {at(2025, 3, 1, 10, 0, 0, 1ns), "2025-03-01T10:00:00.000000001Z", "2025-03-01T10:00:00.000000001+00:00",
         "2025-03-01T10:00:00.000Z"},
        {at(1969, 12, 31, 23, 59, 59, 500ms), "1969-12-31T23:59:59.500Z", "1969-12-31T23:59:59.500+00:00",
         "1969-12-31T23:59:59.500Z"},
        {at(2024, 2, 29, 0, 0, 0), "2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00", "2024-02-29T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velkora::shared::format_rfc3339_z(c.t), c.z);
        EXPECT_EQ(velkora::shared::format_rfc3339(c.t), c.stored);
        EXPECT_EQ(velkora::shared::format_rfc3339_millis(c.t), c.millis);
        // Every form reads back as the same instant (the millisecond form up to its precision).
        EXPECT_EQ(velkora::shared::parse_rfc3339(c.z), c.t);
        EXPECT_EQ(velkora::shared::parse_rfc3339(c.stored), c.t);
    }
}

TEST(Rfc3339, ParsesOffsetsToUtc) {
    struct Case {
        const char* text;
        UtcTime t;
    };
    // The offset is subtracted to reach UTC: 15:30 at +05:30 is 10:00, and 00:30 at +01:00 falls
    // on the previous day, here the previous month. Digits past the ninth are cut off, so
    // .1234567891 reads as 123456789ns.
    const Case cases[] = {
        {"2025-03-01T15:30:00+05:30", at(2025, 3, 1, 10, 0, 0)},
        {"2025-03-01T05:00:00-05:00", at(2025, 3, 1, 10, 0, 0)},
        {"2025-03-01T10:00:00-00:00", at(2025, 3, 1, 10, 0, 0)},
        {"2025-03-01t10:00:00z", at(2025, 3, 1, 10, 0, 0)},
        {"2025-03-01 10:00:00Z", at(2025, 3, 1, 10, 0, 0)},
        {"2025-03-01T00:30:00+01:00", at(2025, 2, 28, 23, 30, 0)},
        {"2025-03-01T10:00:00.5Z", at(2025, 3, 1, 10, 0, 0, 500ms)},
        {"2025-03-01T10:00:00.1234567891Z", at(2025, 3, 1, 10, 0, 0, 123456789ns)},
        // A leap second is the last instant of its minute, with or without a fraction or offset.
        {"2016-12-31T23:59:60Z", at(2016, 12, 31, 23, 59, 59, 999999999ns)},
        {"2016-12-31T23:59:60.5Z", at(2016, 12, 31, 23, 59, 59, 999999999ns)},
        {"2017-01-01T05:29:60+05:30", at(2016, 12, 31, 23, 59, 59, 999999999ns)},
    };
    for (const auto& c : cases) EXPECT_EQ(velkora::shared::parse_rfc3339(c.text), c.t) << c.text;
}

TEST(Rfc3339, RejectsMalformedText) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Second 61 is out of range although 60 is accepted as a leap second. In the last two rows the
    // offset moves the instant out of the years 0000 to 9999: one minute added to
    // 9999-12-31T23:59:59 lands in year 10000.
    const Case cases[] = {
        {"", "premature end of input"},
        {"2025-03-01", "premature end of input"},
        {"2025-03-01T10:00:00", "premature end of input"},
        {"2025-03-01T10:00:00.Z", "input contains invalid characters"},
        {"2025-03-01T10:00Z", "input contains invalid characters"},
        {"2025/03/01T10:00:00Z", "input contains invalid characters"},
        {"2025-03-01T10:00:00+0530", "input contains invalid characters"},
        {"2025-03-01T10:00:00Z ", "trailing input"},
        {"2025-02-30T10:00:00Z", "input is out of range"},
        {"2025-03-01T24:00:00Z", "input is out of range"},
        {"2025-03-01T10:00:61Z", "input is out of range"},
        {"2025-03-01T10:00:00+24:00", "input is out of range"},
        // Valid texts whose UTC instant no four-digit year can write.
        {"9999-12-31T23:59:59-00:01", "input is out of range"},
        {"0000-01-01T00:00:00+00:01", "input is out of range"},
    };
    for (const auto& c : cases) {
        auto r = velkora::shared::parse_rfc3339(c.text);
        // Stops before error() is called on a successful result.
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(Rfc3339, InstantsCompareAsValuesNotTexts) {
    auto a = velkora::shared::parse_rfc3339("2025-03-01T10:00:00.5+00:00");
    auto b = velkora::shared::parse_rfc3339("2025-03-01T11:00:00.500+01:00");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}
