/*
 * Checks how OCPP 2.0.1 meter samples become energy in Wh, power in W and state of charge in
 * percent. Samples are written as JSON and parsed through the real request type, so schema and
 * extraction are exercised together. Further tests cover replacement by later values, the callback
 * for unhandled measurands, non-finite values and the unit conversions on their own.
 */
#include "application/charging/handlers/ocpp_v201/meter_readings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace velkora::app::v201 {
namespace {

namespace msg = shared::ocpp::v201;
using Json = nlohmann::json;

// Wraps a JSON array of samples in a minimal MeterValuesRequest and returns its parsed meter
// values. A parse failure is recorded without stopping the test, which then goes on with an empty
// list. The error text is evaluated only on failure.
std::vector<msg::MeterValue> meter_values(const std::string& samples_json) {
    auto request = msg::from_json<msg::MeterValuesRequest>(Json::parse(
        R"({"evseId":1,"meterValue":[{"timestamp":"2025-03-01T10:00:00Z","sampledValue":)" + samples_json + "}]}"));
    EXPECT_TRUE(request) << request.error();
    return request ? request->meter_value : std::vector<msg::MeterValue>{};
}

// The name becomes part of the test's name, so GoogleTest needs it unique and free of spaces and
// punctuation. The positional values in expected are energy, power and state of charge.
struct ReadingCase {
    std::string name;
    std::string samples;
    MeterReadings expected;
};

class ExtractReadings : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ExtractReadings, KeepsTheThreeKindsInWhWAndPercent) {
    EXPECT_EQ(extract_meter_readings(meter_values(GetParam().samples)), GetParam().expected);
}

// Scaling follows the unit or the multiplier: 12.5 kWh gives 12500 Wh, and 7 with multiplier 3
// gives 7 × 10^3 = 7000. A negative register is kept apart, so -0.25 kWh leaves energy empty and
// sets implausible_energy_wh to -250, whereas negative power stays a reading.
INSTANTIATE_TEST_SUITE_P(
    Samples, ExtractReadings,
    ::testing::Values(
        ReadingCase{"NoMeasurandIsTheEnergyRegister", R"([{"value":12.5}])", {12.5, {}, {}}},
        ReadingCase{"KwhScales", R"([{"value":12.5,"unitOfMeasure":{"unit":"kWh"}}])", {12500.0, {}, {}}},
        ReadingCase{"KwhInAnyCase", R"([{"value":12.5,"unitOfMeasure":{"unit":"KWH"}}])", {12500.0, {}, {}}},
        ReadingCase{"WhStays", R"([{"value":12.5,"unitOfMeasure":{"unit":"Wh"}}])", {12.5, {}, {}}},
        ReadingCase{"MultiplierWithoutUnitText", R"([{"value":7,"unitOfMeasure":{"multiplier":3}}])", {7000.0, {}, {}}},
        ReadingCase{"LongerUnitIsNotKwh", R"([{"value":2,"unitOfMeasure":{"unit":"kWhx"}}])", {2.0, {}, {}}},
        ReadingCase{"PowerKw",
                    R"([{"value":7.4,"measurand":"Power.Active.Import","unitOfMeasure":{"unit":"kw"}}])",
                    {{}, 7400.0, {}}},
        ReadingCase{"PowerW",
                    R"([{"value":7400,"measurand":"Power.Active.Import","unitOfMeasure":{"unit":"W"}}])",
                    {{}, 7400.0, {}}},
        ReadingCase{
            "SocWhateverTheUnit", R"([{"value":80,"measurand":"SoC","unitOfMeasure":{"unit":"kWh"}}])", {{}, {}, 80.0}},
        ReadingCase{"OtherMeasurandsIgnored", R"([{"value":230,"measurand":"Voltage"}])", {}},
        ReadingCase{"ExportRegisterIsNotImport", R"([{"value":5,"measurand":"Energy.Active.Export.Register"}])", {}},
        ReadingCase{
            "LastSampleWins", R"([{"value":1000},{"value":2000},{"value":3,"measurand":"SoC"}])", {2000.0, {}, 3.0}},
        ReadingCase{"ExponentDecimal", R"([{"value":1.5e3}])", {1500.0, {}, {}}},
        ReadingCase{"NegativeRegisterIsNoReading", R"([{"value":-0.25,"unitOfMeasure":{"unit":"kWh"}}])",
                    {.implausible_energy_wh = -250.0}},
        ReadingCase{"NegativePowerIsExport", R"([{"value":-3,"measurand":"Power.Active.Import"}])", {{}, -3.0, {}}}),
    [](const auto& info) { return info.param.name; });

// The second entry wins over the first and isn't added to it: 100 Wh followed by 5 kWh gives 5000,
// not 5100.
TEST(ExtractReadings, LaterMeterValueReplacesEarlierAcrossEntries) {
    auto values = meter_values(R"([{"value":100}])");
    auto second = meter_values(R"([{"value":5,"unitOfMeasure":{"unit":"kWh"}}])");
    values.insert(values.end(), second.begin(), second.end());
    EXPECT_EQ(extract_meter_readings(values).energy_wh, 5000.0);
}

TEST(ExtractReadings, ReportsUnhandledMeasurandsInOrder) {
    std::vector<std::pair<std::string, double>> seen;
    const auto values =
        meter_values(R"([{"value":230,"measurand":"Voltage"},{"value":16,"measurand":"Current.Import"}])");
    // The measurand arrives as a view, so its text is copied into a string that can be kept after
    // the callback returns.
    extract_meter_readings(values, [&](std::string_view m, double v) { seen.emplace_back(std::string(m), v); });
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, double>>{{"Voltage", 230.0}, {"Current.Import", 16.0}}));
}

TEST(ExtractReadings, NoMeterValuesGiveNoReadings) {
    EXPECT_EQ(extract_meter_readings({}), MeterReadings{});
}

TEST(SampleValue, OnlyFiniteDecimalsHaveAFloatForm) {
    msg::SampledValue sample;
    // 1e300 is far beyond the range of a 32-bit float, so getting it back unchanged shows that the
    // value stays a double.
    for (double v : {0.0, -1.5, 1e300}) {
        sample.value = v;
        EXPECT_EQ(sample_value(sample), v);
    }
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        sample.value = v;
        EXPECT_EQ(sample_value(sample), std::nullopt) << v;
    }
}

// The number must be a JSON number, so "12.5" in quotes fails. Measurand names are matched with
// their letter case, unlike unit texts, and a shortened name such as "Energy" is refused.
TEST(SampledValueSchema, RefusesANonNumericValueAndAnUnknownMeasurand) {
    for (const char* samples : {R"([{"value":"12.5"}])", R"([{"value":1,"measurand":"Energy"}])",
                                R"([{"value":1,"measurand":"energy.active.import.register"}])"}) {
        auto request = msg::from_json<msg::MeterValuesRequest>(Json::parse(
            std::string(R"({"evseId":1,"meterValue":[{"timestamp":"2025-03-01T10:00:00Z","sampledValue":)") + samples +
            "}]}"));
        EXPECT_FALSE(request) << samples;
    }
}

struct UnitCase {
    double value;
    std::optional<std::string> unit;
    double energy_wh;
    double power_w;
};

TEST(Units, KiloPrefixesInAnyLetterCase) {
    const std::vector<UnitCase> cases{
        {1.5, std::nullopt, 1.5, 1.5}, {1.5, "kWh", 1500, 1.5}, {1.5, "kwh", 1500, 1.5}, {1.5, "KwH", 1500, 1.5},
        {1.5, "kW", 1.5, 1500},        {1.5, "KW", 1.5, 1500},  {1.5, "Wh", 1.5, 1.5},   {1.5, "MWh", 1.5, 1.5},
        {1.5, "", 1.5, 1.5},           {1.5, "kVAh", 1.5, 1.5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(energy_in_wh(c.value, c.unit), c.energy_wh) << c.unit.value_or("<none>");
        EXPECT_EQ(power_in_w(c.value, c.unit), c.power_w) << c.unit.value_or("<none>");
    }
}

}  // namespace
}  // namespace velkora::app::v201
