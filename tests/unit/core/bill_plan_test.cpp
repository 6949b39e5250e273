/*
 * Checks how the stop of a charging session becomes a changed row, a bill and an increase of the
 * connector's counters. plan_stop takes the stored session, the stop request and the current time
 * and decides what changes; plan_bill then prices that change. The helpers build sessions in the
 * states that matter: active, closed, without a start reading, or on a very large register. The
 * table runs both steps for each row, because the second works on the result of the first. A final
 * reading may correct a stop already billed, and the counters must then gain just the difference.
 */
#include "domain/billing/bill_plan.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velkora::domain {
namespace {

using namespace std::chrono_literals;

// Fixed times instead of the clock, so stop times can be compared exactly. A session closed
// earlier stops 1800 s after the start and a new stop happens at 3600 s, which tells a kept time
// from a new one.
const UtcTime kStart = UtcTime{} + std::chrono::hours(24 * 365 * 50);
const UtcTime kNow = kStart + 3600s;

// A session of CP-1 started at 1000 Wh; `closed_at` set: stopped there for `reason`.
StoredSession stored(std::optional<std::int64_t> closed_at = std::nullopt, const char* reason = "Local",
                     std::optional<std::int64_t> billed_total = std::nullopt, bool final_taken = false) {
    auto t = Transaction::create(7, "CP-1", 2, "TAG", 1000);
    t.started_at = kStart;
    // 3000 Wh above the start reading: what a stop at the last stored reading has to bill.
    t.last_meter_value = 4000;
    if (closed_at) {
        t.meter_stop = closed_at;
        t.stopped_at = kStart + 1800s;
        t.stop_reason = reason;
        t.status = TransactionStatus::Completed;
    }
    // No billed total means that no bill exists yet, which differs from a bill of 0. After the
    // first, the next bill is BillKind::first; after the second it is BillKind::again.
    return StoredSession{.session = t, .billed_total = billed_total, .final_reading_taken = final_taken};
}

// An Active 2.0.1 session whose Started carried no energy reading, and no reading since.
StoredSession without_start() {
    auto s = stored();
    // This 0 is a placeholder and not a reading; start_reading_pending marks it so. Taken as a
    // real start, a stop at 5010000 Wh would bill the meter's whole lifetime.
    s.session.meter_start = 0;
    s.session.last_meter_value.reset();
    s.session.start_reading_pending = true;
    return s;
}

// The same, closed by an accepted remote stop before any reading arrived.
StoredSession closed_before_any_reading() {
    // The stop reading of 0 and the bill of 0 were stored without any measurement, so a later
    // final reading still has to correct both.
    auto s = stored(0, "RemoteStop", 0);
    s.session.meter_start = 0;
    s.session.last_meter_value.reset();
    s.session.start_reading_pending = true;
    return s;
}

// An Active session on a lifetime register past 32 bits.
StoredSession on_large_register() {
    auto s = stored();
    // Above 2'147'483'647, the largest signed 32-bit number, so a narrowed reading would show up
    // as a wrong result. The energy itself stays small: 4000 Wh up to the last reading.
    s.session.meter_start = 3'000'000'000;
    s.session.last_meter_value = 3'000'004'000;
    return s;
}

// The defaults match stored(): transaction 7 of CP-1, with a final reading from the station.
// `reading` chooses where the stop value comes from: the given number, the last stored reading or
// the start reading. For the latter two meter_stop is ignored, which is why the forced stop with
// 9000 ends at 1000.
StopRequest station_stop(std::int64_t meter_stop, StopReading reading = StopReading::given,
                         std::optional<std::int64_t> start_wh = std::nullopt) {
    return StopRequest{.transaction_id = 7,
                       .meter_stop = meter_stop,
                       .stop_reason = "EVDisconnected",
                       .reading = reading,
                       .start_wh = start_wh,
                       .charge_point_id = "CP-1",
                       .final_reading = true};
}

// The one plan of every stop: what the row becomes, which bill it gets and what the connector
// counters gain, at 250 minor units per kWh.
TEST(BillPlan, Table) {
    // The rows fill these members by position, so their order matters. The defaults describe a
    // stop that changes nothing, and a row that expects an error can end after its text.
    struct Case {
        const char* name;
        StoredSession session;
        StopRequest request;
        // expected
        std::optional<std::string> error;
        // stopped closes an active session, raised lifts the stop reading of one already closed,
        // and none leaves the stop as it was.
        StopEffect effect = StopEffect::none;
        // Also true when the final reading is equal or lower and changes nothing else: it is used
        // up all the same, and a later one is ignored.
        bool take_final_reading = false;
        // first when the session has no bill yet, again when an existing bill is replaced.
        BillKind bill = BillKind::none;
        std::int64_t meter_stop = 0;  // as stored after
        std::int64_t billed_energy = 0;
        std::int64_t total = 0;
        // The bill covers the whole session, the counters just what is new. A remote stop at 3000
        // Wh had billed 2000 Wh for 500; the final reading of 5000 makes that 4000 Wh for 1000, so
        // the counters gain 2000 Wh and 500.
        std::int64_t counted_energy = 0;  // what the counters gain
        std::int64_t counted_amount = 0;
        bool start_taken = false;  // a session without a start reading gets one now
    };
    // After a RemoteStop or ForceStop one final reading may still raise the result, while a
    // session stopped as Local stays as it is. Energy never goes below 0, so a stop at 500 after a
    // start at 1000 bills nothing. A pending start is settled by the Begin reading if the request
    // has one, 17000 - 7000 = 10000 Wh, and otherwise by the stop reading itself, which gives 0
    // Wh.
    const Case cases[] = {
        {"station stop at its reading", stored(), station_stop(5000), {}, StopEffect::stopped, false,
         BillKind::first, 5000, 4000, 1000, 4000, 1000},
        {"stop at the last reading held", stored(), station_stop(0, StopReading::last_stored), {},
         StopEffect::stopped, false, BillKind::first, 4000, 3000, 750, 3000, 750},
        {"forced stop: nothing delivered", stored(), station_stop(9000, StopReading::start), {},
         StopEffect::stopped, false, BillKind::first, 1000, 0, 0, 0, 0},
        {"meter went backwards bills 0", stored(), station_stop(500), {}, StopEffect::stopped, false,
         BillKind::first, 500, 0, 0, 0, 0},
        {"another station's session", stored(), [] {
             // A session of another station is answered as not found, and the text does not reveal
             // that it belongs to someone else.
             auto r = station_stop(9000);
             r.charge_point_id = "CP-EVIL";
             return r;
         }(), "Not found: Transaction with id=7"},
        {"repeated stop changes nothing", stored(5000, "Local", 1000), station_stop(9000), {}, StopEffect::none,
         false, BillKind::none, 5000},
        {"final reading after a remote stop raises", stored(3000, "RemoteStop", 500), station_stop(5000), {},
         StopEffect::raised, true, BillKind::again, 5000, 4000, 1000, 2000, 500},
        {"final reading lower than the remote stop's", stored(3000, "RemoteStop", 500), station_stop(2500), {},
         StopEffect::none, true, BillKind::none, 3000},
        {"final reading equal to the remote stop's", stored(3000, "RemoteStop", 500), station_stop(3000), {},
         StopEffect::none, true, BillKind::none, 3000},
        {"no start reading: the stop's Begin reading starts it", without_start(),
         station_stop(17000, StopReading::given, 7000), {}, StopEffect::stopped, false, BillKind::first, 17000, 10000,
         2500, 10000, 2500, true},
        {"no start reading: it starts at its stop reading, not at zero", without_start(), station_stop(5010000), {},
         StopEffect::stopped, false, BillKind::first, 5010000, 0, 0, 0, 0, true},
        {"no reading at all bills nothing and leaves the start open", without_start(),
         station_stop(0, StopReading::last_stored), {}, StopEffect::stopped, false, BillKind::first, 0, 0, 0, 0, 0},
        {"closed before any reading: the final reading's Begin reading starts it", closed_before_any_reading(),
         station_stop(17000, StopReading::given, 7000), {}, StopEffect::raised, true, BillKind::again, 17000, 10000,
         2500, 10000, 2500, true},
        {"closed before any reading: a final reading alone delivers nothing known", closed_before_any_reading(),
         station_stop(5010000), {}, StopEffect::raised, true, BillKind::again, 5010000, 0, 0, 0, 0, true},
        {"register past 32 bits", on_large_register(), station_stop(3'000'010'000), {}, StopEffect::stopped, false,
         BillKind::first, 3'000'010'000, 10000, 2500, 10000, 2500},
        {"register past 32 bits, at the last reading held", on_large_register(),
         station_stop(0, StopReading::last_stored), {}, StopEffect::stopped, false, BillKind::first, 3'000'004'000,
         4000, 1000, 4000, 1000},
        {"final reading already taken", stored(5000, "RemoteStop", 1000, true), station_stop(7000), {},
         StopEffect::none, false, BillKind::none, 5000},
        {"final reading after a forced stop raises", stored(1000, "ForceStop", 0), station_stop(5000), {},
         StopEffect::raised, true, BillKind::again, 5000, 4000, 1000, 4000, 1000},
        {"final reading after a forced stop, taken already", stored(5000, "ForceStop", 1000, true),
         station_stop(7000), {}, StopEffect::none, false, BillKind::none, 5000},
        {"remote stop whose first bill failed", stored(3000, "RemoteStop"), station_stop(5000), {},
         StopEffect::raised, true, BillKind::first, 5000, 4000, 1000, 4000, 1000},
        {"the completion of a remote stop is no final reading", stored(3000, "RemoteStop", 500),
         [] {
             // Without this flag the request may not touch a closed session: 9000 is ignored and
             // the stop stays at 3000.
             auto r = station_stop(9000);
             r.final_reading = false;
             return r;
         }(),
         {}, StopEffect::none, false, BillKind::none, 3000},
    };
    // The price is per 1000 Wh, so 4000 Wh cost 4000 * 250 / 1000 = 1000 and 3000 Wh cost 750.
    const ConnectorPricing price{.price_per_kwh = 250, .currency = "UZS"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto change = plan_stop(c.session, c.request, kNow);
        if (c.error) {
            ASSERT_FALSE(change.has_value());
            EXPECT_EQ(change.error().display(), *c.error);
            // A refused stop has no change to inspect or price, and the checks below would read a
            // value that isn't there.
            continue;
        }
        ASSERT_TRUE(change.has_value()) << change.error().display();
        EXPECT_EQ(change->effect, c.effect);
        EXPECT_EQ(change->take_final_reading, c.take_final_reading);
        EXPECT_EQ(change->bill, c.bill);
        EXPECT_EQ(change->session.meter_stop, c.meter_stop);
        EXPECT_EQ(change->session.status, TransactionStatus::Completed);
        EXPECT_EQ(change->start_taken, c.start_taken);
        // c.session still holds the row from before the stop, as the plan returns a changed copy.
        // The flag is cleared only when a start was taken; a stop without any reading leaves it
        // set.
        EXPECT_EQ(change->session.start_reading_pending, c.session.session.start_reading_pending && !c.start_taken);
        if (c.effect == StopEffect::stopped) {
            EXPECT_EQ(change->session.stopped_at, kNow);
            EXPECT_EQ(change->session.stop_reason, "EVDisconnected");
        } else {
            EXPECT_EQ(change->session.stopped_at, kStart + 1800s);  // the stop keeps its own time
        }
        // Without a bill to make there is nothing to price, and the row's expected amounts stay at
        // their unused zeros.
        if (c.bill == BillKind::none) continue;
        const auto bill = plan_bill(*change, price, {});
        ASSERT_TRUE(bill.has_value()) << bill.error().display();
        EXPECT_EQ(bill->bill.energy_wh, c.billed_energy);
        EXPECT_EQ(bill->bill.total_cost, c.total);
        EXPECT_EQ(bill->bill.currency, "UZS");
        EXPECT_EQ(bill->bill.billing_status, BillingStatus::Calculated);
        // bill holds the totals of the session, charge what is added to the counters of this
        // connector. They are equal for a first bill and may differ when a bill is replaced.
        EXPECT_EQ(bill->charge.energy_wh, c.counted_energy);
        EXPECT_EQ(bill->charge.amount, c.counted_amount);
        EXPECT_EQ(bill->charge.charge_point_id, "CP-1");
        EXPECT_EQ(bill->charge.connector_id, 2);
    }
}

// An active session gets no bill yet and a billed one no second bill, so repeating this step does
// not charge twice.
TEST(BillPlan, AMissingBillIsMadeOnlyForAStoppedSessionWithoutOne) {
    EXPECT_EQ(plan_missing_bill(stored(5000)).bill, BillKind::first);
    EXPECT_EQ(plan_missing_bill(stored(5000, "Local", 1000)).bill, BillKind::none);
    EXPECT_EQ(plan_missing_bill(stored()).bill, BillKind::none);
    // The session delivered 4000 Wh, so the amount would be four times INT64_MAX. The overflow is
    // returned as a validation error instead of a wrapped figure.
    const auto figures_too_large = plan_bill(plan_missing_bill(stored(5000)), {.price_per_kwh = INT64_MAX, .currency = "UZS"}, {});
    ASSERT_FALSE(figures_too_large.has_value());
    EXPECT_EQ(figures_too_large.error(), shared::DomainError::validation("Billing amount out of range for transaction 7"));
}

}  // namespace
}  // namespace velkora::domain
