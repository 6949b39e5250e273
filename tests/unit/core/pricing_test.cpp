/*
 * Runs price_session over a table of charging sessions and checks the bill, the charge and the
 * readings it returns, or the error it refuses with. Each row is turned into a Transaction by
 * session(), priced, and then compared along one of two paths, depending on whether the row names
 * an error. Amounts are 64-bit integers in minor currency units.
 */
#include "domain/billing/pricing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velkora::domain {
namespace {

using namespace std::chrono_literals;

// Builds a transaction with fixed identity (id 7, CP-1, connector 2), which the expectations below
// repeat. Only lasted completes the session; a stop reading without it leaves the transaction
// active, as the "still active" row needs.
Transaction session(std::int64_t meter_start, std::optional<std::int64_t> meter_stop,
                    std::optional<std::chrono::seconds> lasted) {
    auto t = Transaction::create(7, "CP-1", 2, "TAG", meter_start);
    // A fixed start, 438000 hours after the epoch, keeps the test independent of the clock.
    t.started_at = UtcTime{} + std::chrono::hours(24 * 365 * 50);
    t.meter_stop = meter_stop;
    if (lasted) {
        t.stopped_at = t.started_at + *lasted;
        t.status = TransactionStatus::Completed;
    }
    return t;
}

// energy × price / 1000, truncated toward zero; a meter that ran backwards bills 0 Wh and says so;
// an amount beyond 64 bits and unstopped sessions are refused.
TEST(PriceSession, Table) {
    struct Case {
        const char* name;
        std::int64_t meter_start;
        std::optional<std::int64_t> meter_stop;
        std::optional<std::chrono::seconds> lasted;
        std::int64_t price_per_kwh;
        // expected
        std::optional<std::string> error;
        // The expected values from here on matter only for rows without an error; refused rows
        // leave them at their defaults.
        std::int64_t energy_wh = 0;
        std::int64_t amount = 0;
        std::optional<std::int64_t> negative_energy_wh = std::nullopt;
        std::int64_t duration_seconds = 0;
    };
    // Worked rows: 1999 Wh at 1 gives 1999 / 1000 = 1, and 2147483647 Wh at 1001 gives
    // 2149631130647 / 1000 = 2149631130, so the product needs 64 bits. At the price bound the
    // amount, 9223372036000000000, lies just below the signed 64-bit maximum.
    const Case cases[] = {
        {"whole kWh", 1000, 11000, 3600s, 1500, {}, 10000, 15000, {}, 3600},
        {"truncates the fraction", 0, 1, 60s, 999, {}, 1, 0, {}, 60},
        {"truncates below a minor unit", 0, 1999, 1s, 1, {}, 1999, 1, {}, 1},
        {"free energy", 0, 5000, 10s, 0, {}, 5000, 0, {}, 10},
        {"no energy", 500, 500, 0s, 1200, {}, 0, 0, {}, 0},
        {"no stop reading bills nothing", 500, std::nullopt, 30s, 1200, {}, 0, 0, {}, 30},
        {"meter went backwards", 48100, 48000, 5s, 1200, {}, 0, 0, -100, 5},
        {"register past 32 bits", 3000000000, 3000010000, 1s, 1000, {}, 10000, 10000, {}, 1},
        {"amount past 32 bits", 0, 2147483647, 1s, 1001, {}, 2147483647, 2149631130, {}, 1},
        // The largest plausible session at the highest price a connector takes still fits.
        {"whole register at the price bound", 0, domain::kMaxRegisterWh, 1s, domain::kMaxPricePerKwh, {},
         domain::kMaxRegisterWh, 9223372036000000000, {}, 1},
        {"price past the bound, stored by hand", 0, domain::kMaxRegisterWh, 1s, INT64_MAX,
         "Billing amount out of range for transaction 7"},
        {"still active", 0, 1000, std::nullopt, 1000, "Cannot calculate billing for active transaction"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = session(c.meter_start, c.meter_stop, c.lasted);
        const auto priced = price_session(t, {.price_per_kwh = c.price_per_kwh, .currency = "UZS"}, {});
        if (c.error) {
            ASSERT_FALSE(priced.has_value());
            EXPECT_EQ(priced.error(), shared::DomainError::validation(*c.error));
            // A refused session has no bill to inspect, so the checks below are skipped.
            continue;
        }
        ASSERT_TRUE(priced.has_value()) << priced.error().display();
        // Time cost and session fee are zero in every row, so the total must equal the energy
        // cost.
        EXPECT_EQ(priced->bill, (BillingUpdate{.transaction_id = 7,
                                               .energy_wh = c.energy_wh,
                                               .energy_cost = c.amount,
                                               .time_cost = 0,
                                               .session_fee = 0,
                                               .total_cost = c.amount,
                                               .currency = "UZS",
                                               .duration_seconds = c.duration_seconds,
                                               .billing_status = BillingStatus::Calculated}));
        EXPECT_EQ(priced->charge.charge_point_id, "CP-1");
        EXPECT_EQ(priced->charge.connector_id, 2);
        EXPECT_EQ(priced->charge.energy_wh, c.energy_wh);
        EXPECT_EQ(priced->charge.amount, c.amount);
        // The bill shows 0 Wh for a backwards meter, while the signed difference is kept here:
        // 48000 - 48100 = -100.
        EXPECT_EQ(priced->negative_energy_wh, c.negative_energy_wh);
        EXPECT_EQ(priced->price_per_kwh, c.price_per_kwh);
        EXPECT_EQ(priced->meter_start, c.meter_start);
        // Without a stop reading the start reading takes its place, which is how the energy
        // becomes 0.
        EXPECT_EQ(priced->meter_stop, c.meter_stop.value_or(c.meter_start));
    }
}

}  // namespace
}  // namespace velkora::domain
