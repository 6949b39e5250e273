/*
 * Checks two helpers for charging limits: one turns a double into a 32-bit integer, the other
 * decides whether a transaction has reached its stored limit. Both tests walk a table and name the
 * failing input or case. The limit test builds a new transaction for each row, so no reading
 * carries over.
 */
#include "application/charging/handlers/common/charging_limit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velkora::app {
namespace {

using domain::LimitType;

TEST(SaturateToI32, TruncatesTowardZeroAndSaturates) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    // A plain cast of NaN or an out-of-range double is undefined in C++. Here 3e9 has to give
    // kMax, -3e9 kMin and NaN 0.
    const std::vector<std::pair<double, std::int32_t>> cases{
        {0.0, 0},     {12.9, 12},   {-12.9, -12}, {12500.0, 12500}, {2147483647.0, kMax}, {3e9, kMax},
        {-3e9, kMin}, {std::numeric_limits<double>::infinity(), kMax},
        {-std::numeric_limits<double>::infinity(), kMin},           {std::nan(""), 0},
    };
    for (auto [in, out] : cases) EXPECT_EQ(saturate_to_i32(in), out) << in;
    // An absent value stays absent instead of becoming 0.
    EXPECT_EQ(saturate_to_i32(std::optional<double>{}), std::nullopt);
}

struct LimitCase {
    const char* name;
    std::optional<LimitType> type;
    std::optional<double> limit;
    std::optional<std::int32_t> last_meter_value;
    std::optional<std::int32_t> soc;
    bool reached;
};

TEST(ReachedChargingLimit, ComparesStoredReadingsWithTheLimit) {
    // The energy limit is in kWh and counts from the start reading of 1000 Wh: 5.0 is reached at
    // 1000 + 5000 = 6000, while 5999 falls short. A limit without its own kind of reading is not
    // reached.
    const LimitCase cases[] = {
        {"energy below", LimitType::Energy, 5.0, 5999, {}, false},
        {"energy at", LimitType::Energy, 5.0, 6000, {}, true},
        {"energy above", LimitType::Energy, 5.0, 6500, {}, true},
        {"energy without reading", LimitType::Energy, 5.0, {}, {}, false},
        {"soc at", LimitType::Soc, 80.0, {}, 80, true},
        {"soc below", LimitType::Soc, 80.0, {}, 79, false},
        {"soc without reading", LimitType::Soc, 80.0, 99999, {}, false},
        {"amount never", LimitType::Amount, 0.0, 99999, 100, false},
        {"no type", {}, 1.0, 99999, 100, false},
        {"no value", LimitType::Energy, {}, 99999, 100, false},
        {"nan limit", LimitType::Energy, std::nan(""), 99999, {}, false},
    };
    for (const auto& c : cases) {
        auto t = domain::Transaction::create(1, "CP", 1, "TAG", 1000);
        t.limit_type = c.type;
        t.limit_value = c.limit;
        t.last_meter_value = c.last_meter_value;
        t.current_soc = c.soc;
        const auto reached = reached_charging_limit(t);
        EXPECT_EQ(reached.has_value(), c.reached) << c.name;
        if (reached) {
            EXPECT_EQ(reached->limit_type, *c.type) << c.name;
            EXPECT_EQ(reached->limit_value, *c.limit) << c.name;
        }
    }
}

}  // namespace
}  // namespace velkora::app
