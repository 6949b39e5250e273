// The one rule by which both versions read a message's meter values, and what storing a reading
// does to a session: the readings that reach a bill.
#include "application/charging/handlers/ocpp_v16/meter_readings.hpp"
#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "application/charging/handlers/ocpp_v201/meter_readings.hpp"
#include "domain/transaction/meter_reading.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velkora::app {
namespace {

using nlohmann::json;
namespace v16msg = shared::ocpp::v16;
namespace v201msg = shared::ocpp::v201;

// One sampled value, written in either version's form.
struct S {
    // The tables below fill these by position as value, phase, context, unit, measurand, so the
    // order of the fields matters. A null pointer leaves that member out of the JSON altogether.
    double value;
    const char* phase = nullptr;
    const char* context = nullptr;
    const char* unit = nullptr;
    const char* measurand = nullptr;
};
using MeterValue = std::vector<S>;

json sampled_value(const S& s, bool v16) {
    json out;
    if (v16) {
        // 1.6 carries the number as text, so 30000 is written "30000"; 2.0.1 carries a JSON number
        // and nests the unit in an object of its own.
        out["value"] = fmt::format("{}", s.value);
        if (s.unit) out["unit"] = s.unit;
    } else {
        out["value"] = s.value;
        if (s.unit) out["unitOfMeasure"] = {{"unit", s.unit}};
    }
    if (s.phase) out["phase"] = s.phase;
    if (s.context) out["context"] = s.context;
    // Most cases leave the measurand out, and their expected results show that such a sample
    // counts as the energy register.
    if (s.measurand) out["measurand"] = s.measurand;
    return out;
}

// Each inner list becomes one meterValue element. All elements get the same timestamp, so "last"
// in the cases below can only mean last in array order.
json meter_values(const std::vector<MeterValue>& values, bool v16) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    json out = json::array();
    for (const auto& samples : values) {
        json sampled = json::array();
        for (const auto& s : samples) sampled.push_back(sampled_value(s, v16));
        out.push_back({{"timestamp", "2025-03-01T10:00:00Z"}, {"sampledValue", sampled}});
    }
    return out;
}

MeterReadings read_v16(const std::vector<MeterValue>& values) {
    auto request = v16::Handler::read<v16msg::MeterValuesRequest>(
        json{{"connectorId", 1}, {"meterValue", meter_values(values, true)}});
    // The streamed error() is evaluated only when the expectation fails, which is exactly when
    // there is an error to read.
    EXPECT_TRUE(request.has_value()) << request.error();
    return request ? v16::read_meter_readings(request->meter_value, "CP-1") : MeterReadings{};
}

MeterReadings read_v201(const std::vector<MeterValue>& values) {
    auto request = v201msg::from_json<v201msg::MeterValuesRequest>(
        json{{"evseId", 1}, {"meterValue", meter_values(values, false)}});
    EXPECT_TRUE(request.has_value()) << request.error();
    // A request that did not parse gives empty readings instead of ending the test, so the
    // remaining cases still run.
    return request ? v201::extract_meter_readings(request->meter_value) : MeterReadings{};
}

TEST(ReadingRule, BothVersionsReadPhasesContextsAndRegistersAlike) {
    struct Case {
        const char* name;
        std::vector<MeterValue> values;
        // The whole struct is compared, so a field a case does not name must keep its default: the
        // plain total also checks that no power, start or implausible value appears.
        MeterReadings expected;
    };
    // Phases are added within one meter value and count only where no total was sent: the last set
    // gives 2 + 3 + 4 = 9, without the earlier 1 + 1. The range check applies to the sum as well,
    // so 6e11 + 6e11 is reported as the implausible 1.2e12 and gives no energy.
    const Case cases[] = {
        {"a total", {{{30000}}}, {.energy_wh = 30000}},
        {"phases after the total never replace it",
         {{{30000}, {10000, "L1"}, {10000, "L2"}, {12000, "L3"}}},
         {.energy_wh = 30000}},
        {"nor phases before it", {{{10000, "L1"}, {30000}, {12000, "L3"}}}, {.energy_wh = 30000}},
        {"nor phases of a later meter value", {{{30000}}, {{11000, "L1"}, {11000, "L2"}}}, {.energy_wh = 30000}},
        {"line phases alone add up", {{{10000, "L1"}, {11000, "L2"}, {12000, "L3"}}}, {.energy_wh = 33000}},
        {"line-to-neutral phases alone add up", {{{5, "L1-N"}, {6, "L2-N"}, {7, "L3-N"}}}, {.energy_wh = 18}},
        {"neutral and line-to-line are not added", {{{10, "L1"}, {3, "N"}, {400, "L1-L2"}}}, {.energy_wh = 10}},
        {"the phases of the last meter value that has them",
         {{{1, "L1"}, {1, "L2"}}, {{2, "L1"}, {3, "L2"}, {4, "L3"}}},
         {.energy_wh = 9}},
        {"the last total wins", {{{1000}, {2000}}, {{3000}}}, {.energy_wh = 3000}},
        {"per-phase power adds up too",
         {{{1000, "L1", nullptr, nullptr, "Power.Active.Import"}, {1500, "L2", nullptr, nullptr, "Power.Active.Import"}}},
         {.power_w = 2500}},
        {"kWh", {{{12.5, nullptr, nullptr, "kWh"}}}, {.energy_wh = 12500}},
        {"a register past 32 bits", {{{3000010000.0}}}, {.energy_wh = 3000010000.0}},
        {"a Begin reading is kept apart", {{{7000, nullptr, "Transaction.Begin"}, {12000, nullptr, "Sample.Periodic"}}},
         {.energy_wh = 12000, .start_energy_wh = 7000}},
        {"a Begin reading alone is no latest reading", {{{7000, nullptr, "Transaction.Begin"}}},
         {.start_energy_wh = 7000}},
        {"a negative register is no reading", {{{-5}}}, {.implausible_energy_wh = -5}},
        {"nor one beyond any register", {{{1e300}}}, {.implausible_energy_wh = 1e300}},
        {"the first implausible value is the one reported", {{{-5}, {1e300}, {1000}}},
         {.energy_wh = 1000, .implausible_energy_wh = -5}},
        {"a sum beyond a register is none", {{{6e11, "L1"}, {6e11, "L2"}}}, {.implausible_energy_wh = 1.2e12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_v16(c.values), c.expected) << "1.6";
        EXPECT_EQ(read_v201(c.values), c.expected) << "2.0.1";
    }
}

// The multiplier is a power of ten: 110 with 3 is 110 * 1000 = 110000 Wh, and 150000 with -1 is
// 15000 Wh. With kWh both factors apply: 2 * 10 * 1000 = 20000.
TEST(ReadingRule, A201ValueIsScaledByItsMultiplierBeforeItsUnit) {
    struct Case {
        double value;
        std::int64_t multiplier;
        const char* unit;
        double energy_wh;
    };
    for (const auto& c : {Case{110, 3, "Wh", 110000}, Case{150000, -1, "Wh", 15000}, Case{2, 1, "kWh", 20000},
                          Case{12, 0, nullptr, 12}}) {
        json sample = {{"value", c.value}, {"unitOfMeasure", {{"multiplier", c.multiplier}}}};
        // With no unit given the member stays out, and 12 with multiplier 0 is read as 12 Wh.
        if (c.unit) sample["unitOfMeasure"]["unit"] = c.unit;
        auto request = v201msg::from_json<v201msg::MeterValuesRequest>(json{
            {"evseId", 1},
            {"meterValue", json::array({{{"timestamp", "2025-03-01T10:00:00Z"}, {"sampledValue", {sample}}}})}});
        // An assertion, not an expectation, because the next line dereferences the request.
        ASSERT_TRUE(request.has_value()) << request.error();
        EXPECT_EQ(v201::extract_meter_readings(request->meter_value).energy_wh, c.energy_wh) << sample.dump();
    }
}

// Only 1.6 needs this, since its values travel as text; JSON numbers have no way to write infinity
// or NaN. The message itself is still accepted, and only the value is refused.
TEST(ReadingRule, A16TextThatIsNoFiniteNumberIsNoReading) {
    for (const char* text : {"Infinity", "-inf", "NaN"}) {
        auto request = v16::Handler::read<v16msg::MeterValuesRequest>(json{
            {"connectorId", 1},
            {"meterValue",
             json::array({{{"timestamp", "2025-03-01T10:00:00Z"}, {"sampledValue", {{{"value", text}}}}}})}});
        ASSERT_TRUE(request.has_value()) << request.error();
        const auto readings = v16::read_meter_readings(request->meter_value, "CP-1");
        EXPECT_EQ(readings.energy_wh, std::nullopt) << text;
        // Only presence is checked, because a NaN never compares equal, not even to itself.
        EXPECT_TRUE(readings.implausible_energy_wh.has_value()) << text;
    }
}

// What storing a reading does to a session as stored: its start taken once, never moved backwards.
TEST(ReadingRule, StoringAReadingTakesAPendingStartAndNeverRunsBackwards) {
    struct Case {
        const char* name;
        // When true the session starts at 1000; when false its start is still pending.
        bool start_known;
        std::optional<std::int64_t> last;  // stored before
        domain::MeterReading sent;
        // expected
        std::optional<std::int64_t> stored_energy;
        // Empty means the session's start is left as it is. The braces on this field and the next
        // let a row stop early.
        std::optional<std::int64_t> start{};  // taken now
        // The bound that a refused reading fell short of: the last stored value if there is one,
        // otherwise the start.
        std::optional<std::int64_t> below{};
    };
    using R = domain::MeterReading;
    // With 4000 stored, 4000 passes and 3999 is refused. With nothing stored, 900 is held against
    // the start of 1000. When a pending session gets 6000 together with a Begin reading of 7000,
    // the start becomes 7000 first, so 6000 is refused against it.
    const Case cases[] = {
        {"a higher reading", true, 4000, R{.last_meter_value = 5000}, 5000},
        {"an equal one", true, 4000, R{.last_meter_value = 4000}, 4000},
        {"below the last one", true, 4000, R{.last_meter_value = 3999}, {}, {}, 4000},
        {"below the start", true, {}, R{.last_meter_value = 900}, {}, {}, 1000},
        {"power alone stores no energy", true, 4000, R{.current_power_w = 7400.0}, {}},
        {"a known start ignores a Begin reading", true, {}, R{.last_meter_value = 1500, .start_wh = 1200}, 1500},
        {"the first reading starts a session without one", false, {}, R{.last_meter_value = 5000000}, 5000000, 5000000},
        {"its Begin reading first", false, {}, R{.last_meter_value = 12000, .start_wh = 7000}, 12000, 7000},
        {"a Begin reading alone", false, {}, R{.start_wh = 7000}, {}, 7000},
        {"a reading below its own Begin reading", false, {}, R{.last_meter_value = 6000, .start_wh = 7000}, {}, 7000,
         7000},
        {"no energy leaves the start pending", false, {}, R{.current_soc = 40}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        domain::Transaction session;
        // The 0 is no reading here; the pending flag on the next line is what marks the start as
        // unknown.
        session.meter_start = c.start_known ? 1000 : 0;
        session.start_reading_pending = !c.start_known;
        session.last_meter_value = c.last;
        const auto change = domain::plan_reading(session, c.sent);
        EXPECT_EQ(change.stored.last_meter_value, c.stored_energy);
        EXPECT_EQ(change.start, c.start);
        EXPECT_EQ(change.below, c.below);
        // Power and state of charge pass through unchanged, whatever happens to the energy value.
        EXPECT_EQ(change.stored.current_power_w, c.sent.current_power_w);
        EXPECT_EQ(change.stored.current_soc, c.sent.current_soc);
        // A Begin reading leaves through change.start, or is dropped when the start is known; it
        // is never part of what gets stored.
        EXPECT_EQ(change.stored.start_wh, std::nullopt);
    }
}

}  // namespace
}  // namespace velkora::app
