/*
 * Checks the steps from an OCPP 1.6 request payload to the numbers used for charging. Meter
 * samples first pass the typed request reader and are then converted to base units, so a format
 * error stops a message before conversion. The helpers for parsing and narrowing numbers are
 * tested on their own. The limit tests skip messages and set the readings directly on a
 * transaction, while the last table checks which payloads the request reader accepts.
 */
#include "application/charging/handlers/charging_limit.hpp"
#include "application/charging/handlers/ocpp_v16/meter_readings.hpp"
#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "shared/logging/log.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace velkora::app::v16 {
namespace {

using nlohmann::json;

// Wraps the samples in a request with one connector and one timestamped meter value, then reads it
// the way a real payload is read.
MeterReadings readings_of(const json& sampled_values) {
    auto request = Handler::read<ocpp::MeterValuesRequest>(
        json{{"connectorId", 1}, {"meterValue", json::array({{{"timestamp", "2025-03-01T10:00:00Z"}, {"sampledValue", sampled_values}}})}});
    EXPECT_TRUE(request.has_value()) << request.error();
    // A refused request also yields empty readings, which some rows expect as their proper result.
    // The expectation above tells the two apart, and being non-fatal it lets the function still
    // return a value.
    return request ? read_meter_readings(request->meter_value, "CP1") : MeterReadings{};
}

struct SampleCase {
    std::string name;
    json samples;
    // The three positions are energy in Wh, power in W and state of charge in percent; an empty
    // one means that no usable sample was found.
    MeterReadings expected;
};

class MeterReadingsTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(MeterReadingsTest, ConvertsToBaseUnits) { EXPECT_EQ(readings_of(GetParam().samples), GetParam().expected); }

// A sample without a measurand counts as energy, and one without a unit is taken to be in the base
// unit already. With kWh or kW the value is multiplied by 1000: 12.5 kWh gives 12500 and 7.4 kW
// gives 7400. When two samples have the same measurand the later one replaces the earlier, so 100
// then 200 gives 200. A value that is not a number is skipped without failing the message.
INSTANTIATE_TEST_SUITE_P(
    Units, MeterReadingsTest,
    ::testing::Values(
        SampleCase{"KwhNoMeasurand", json::array({{{"value", "12.5"}, {"unit", "kWh"}}}), {12500.0, {}, {}}},
        SampleCase{"WhUnit", json::array({{{"value", "12.5"}, {"unit", "Wh"}}}), {12.5, {}, {}}},
        SampleCase{"NoUnit", json::array({{{"value", "12"}}}), {12.0, {}, {}}},
        SampleCase{"EnergyRegisterKwh",
                   json::array({{{"value", "1.5"}, {"measurand", "Energy.Active.Import.Register"}, {"unit", "kWh"}}}),
                   {1500.0, {}, {}}},
        SampleCase{"PowerKw", json::array({{{"value", "7.4"}, {"measurand", "Power.Active.Import"}, {"unit", "kW"}}}),
                   {{}, 7400.0, {}}},
        SampleCase{"PowerW", json::array({{{"value", "7400"}, {"measurand", "Power.Active.Import"}, {"unit", "W"}}}),
                   {{}, 7400.0, {}}},
        SampleCase{"PowerNoUnit", json::array({{{"value", "11"}, {"measurand", "Power.Active.Import"}}}), {{}, 11.0, {}}},
        SampleCase{"Soc", json::array({{{"value", "80"}, {"measurand", "SoC"}, {"unit", "Percent"}}}), {{}, {}, 80.0}},
        SampleCase{"LastWins", json::array({{{"value", "100"}}, {{"value", "200"}}}), {200.0, {}, {}}},
        SampleCase{"NotANumberSkipped", json::array({{{"value", "abc"}}, {{"value", ""}}}), {}},
        SampleCase{"OtherMeasurandIgnored", json::array({{{"value", "230"}, {"measurand", "Voltage"}, {"unit", "V"}}}),
                   {}},
        SampleCase{"AllThree",
                   json::array({{{"value", "3"}, {"unit", "kWh"}},
                                {{"value", "22"}, {"measurand", "Power.Active.Import"}, {"unit", "kW"}},
                                {{"value", "55.5"}, {"measurand", "SoC"}}}),
                   {3000.0, 22000.0, 55.5}}),
    [](const auto& info) { return info.param.name; });

// Voltage is a valid measurand that the conversion does not use, so it leaves a log entry instead
// of an error.
TEST(MeterReadings, UnhandledMeasurandIsLogged) {
    log::Capture capture;
    readings_of(json::array({{{"value", "230"}, {"measurand", "Voltage"}}}));
    EXPECT_TRUE(capture.contains(log::Level::info, "Unhandled measurand"));
}

// Unlike an unused measurand, a text outside the enumeration is refused by the reader itself, so
// no sample of that message gets converted. The unit differs from the valid kWh only in case.
TEST(MeterReadings, UnknownUnitOrMeasurandTextFailsTheWholeMessage) {
    for (const auto& sample : {json{{"value", "1"}, {"unit", "kwh"}}, json{{"value", "1"}, {"measurand", "Energy"}}}) {
        auto request = Handler::read<ocpp::MeterValuesRequest>(
            json{{"connectorId", 1}, {"meterValue", json::array({{{"timestamp", "2025-03-01T10:00:00Z"}, {"sampledValue", json::array({sample})}}})}});
        EXPECT_FALSE(request.has_value()) << sample.dump();
    }
}

// The whole text must form one number: a trailing space or a decimal comma gives no value, not the
// part in front of it. One leading plus is accepted, but not alone or before another sign.
TEST(SampleValue, ReadsDecimalTexts) {
    EXPECT_EQ(parse_sample_value("12.5"), 12.5);
    EXPECT_EQ(parse_sample_value("-3"), -3.0);
    EXPECT_EQ(parse_sample_value("+7"), 7.0);
    EXPECT_EQ(parse_sample_value("1e3"), 1000.0);
    EXPECT_EQ(parse_sample_value(""), std::nullopt);
    EXPECT_EQ(parse_sample_value("+"), std::nullopt);
    EXPECT_EQ(parse_sample_value("12 "), std::nullopt);
    EXPECT_EQ(parse_sample_value("1,5"), std::nullopt);
    EXPECT_EQ(parse_sample_value("+-1"), std::nullopt);
}

// Fractions are cut toward zero, so -12.9 becomes -12 and not -13. Converting an out-of-range
// double or NaN straight to an integer is undefined behaviour in C++, hence the clamping to the
// limits and the 0 for NaN. An empty optional stays empty and does not turn into 0.
TEST(SaturatingInt32, TruncatesAndSaturates) {
    EXPECT_EQ(saturating_int32(12.9), 12);
    EXPECT_EQ(saturating_int32(-12.9), -12);
    EXPECT_EQ(saturating_int32(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_int32(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_int32(std::nan("")), 0);
    EXPECT_EQ(saturating_int32(std::optional<double>{}), std::nullopt);
}

struct LimitCase {
    std::string name;
    std::optional<domain::LimitType> type;
    std::optional<double> value;
    std::optional<std::int32_t> last_meter_value;
    std::optional<std::int32_t> soc;
    bool reached;
};

class LimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitTest, ComparesStoredReadings) {
    const auto& c = GetParam();
    // The last argument, 1000, is the meter start in Wh; the energy rows depend on it, because
    // their limit counts from there.
    auto transaction = domain::Transaction::create(7, "CP1", 1, "TAG", 1000);
    transaction.limit_type = c.type;
    transaction.limit_value = c.value;
    transaction.last_meter_value = c.last_meter_value;
    transaction.current_soc = c.soc;
    EXPECT_EQ(charging_limit_reached(transaction), c.reached);
}

using enum domain::LimitType;
// An energy limit is in kWh above the meter start: 10.0 is reached at 1000 + 10 * 1000 = 11000,
// and 10999 is still below. A state of charge limit is compared directly, with 80 reaching 80.0.
// Each type looks only at its own reading, so a charge of 99 does not satisfy an energy limit that
// has no meter value. Amount limits, and limits lacking a type or value, are not reached even with
// high readings.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest,
    ::testing::Values(LimitCase{"EnergyJustBelow", Energy, 10.0, 10999, {}, false},
                      LimitCase{"EnergyExactly", Energy, 10.0, 11000, {}, true},
                      LimitCase{"EnergyAbove", Energy, 10.0, 12000, {}, true},
                      LimitCase{"EnergyWithoutReading", Energy, 10.0, {}, 99, false},
                      LimitCase{"SocReached", Soc, 80.0, {}, 80, true},
                      LimitCase{"SocBelow", Soc, 80.0, {}, 79, false},
                      LimitCase{"SocWithoutReading", Soc, 80.0, 50000, {}, false},
                      LimitCase{"AmountNeverEnforced", Amount, 1.0, 1000000, 100, false},
                      LimitCase{"NoValue", Energy, {}, 50000, {}, false},
                      LimitCase{"NoType", {}, 1.0, 50000, 100, false}),
    [](const auto& info) { return info.param.name; });

TEST(LimitTypeLogName, IsCapitalised) {
    EXPECT_EQ(limit_type_log_name(Energy), "Energy");
    EXPECT_EQ(limit_type_log_name(Amount), "Amount");
    EXPECT_EQ(limit_type_log_name(Soc), "Soc");
}

struct RequestCase {
    std::string name;
    std::string action;
    json payload;
    bool valid;
};

class RequestReaderTest : public ::testing::TestWithParam<RequestCase> {};

// Turns the action name of a row into the matching instantiation of the reader template, since the
// type has to be known at compile time. Only success is reported, not the error text.
bool reads(const std::string& action, const json& payload) {
    if (action == "StatusNotification") return Handler::read<ocpp::StatusNotificationRequest>(payload).has_value();
    if (action == "StartTransaction") return Handler::read<ocpp::StartTransactionRequest>(payload).has_value();
    if (action == "StopTransaction") return Handler::read<ocpp::StopTransactionRequest>(payload).has_value();
    if (action == "MeterValues") return Handler::read<ocpp::MeterValuesRequest>(payload).has_value();
    if (action == "DataTransfer") return Handler::read<ocpp::DataTransferRequest>(payload).has_value();
    // Without this failure, a misspelled action in a row that expects false would pass unnoticed.
    ADD_FAILURE() << action;
    return false;
}

TEST_P(RequestReaderTest, ChecksFormatsAndRanges) {
    EXPECT_EQ(reads(GetParam().action, GetParam().payload), GetParam().valid) << GetParam().payload.dump();
}

// Valid base payloads from which the rows below derive theirs by changing or adding one member, so
// a refusal can be traced to that member.
const json kStatus{{"connectorId", 1}, {"errorCode", "NoError"}, {"status", "Available"}};
const json kStart{{"connectorId", 1}, {"idTag", "T"}, {"meterStart", 0}, {"timestamp", "2025-03-01T10:00:00Z"}};
const json kStop{{"transactionId", 1}, {"meterStop", 10}, {"timestamp", "2025-03-01T10:00:00Z"}};

// Takes base by value, so the shared constants stay unchanged; an existing key is overwritten and
// a new one added.
json with(json base, const std::string& key, json value) {
    base[key] = std::move(value);
    return base;
}

// The large numbers sit just past the range: 2147483648 is one more than the 32-bit maximum, and
// 4294967296 is 2^32, which would wrap to connector 0 if it were cut to 32 bits. Timestamps may
// have fractions and an offset, but month 13 is refused, also when the bad timestamp is nested in
// transactionData or meterValue. Unknown members are ignored, while an unknown reason is an error.
// The data member of DataTransfer must not be an object here.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestReaderTest,
    ::testing::Values(RequestCase{"StatusOk", "StatusNotification", kStatus, true},
                      RequestCase{"StatusTimestampOk", "StatusNotification", with(kStatus, "timestamp", "2025-03-01T10:00:00.5+02:00"), true},
                      RequestCase{"StatusBadTimestamp", "StatusNotification", with(kStatus, "timestamp", "yesterday"), false},
                      RequestCase{"StatusLowerCaseStatus", "StatusNotification", with(kStatus, "status", "available"), false},
                      RequestCase{"StatusNegativeConnector", "StatusNotification", with(kStatus, "connectorId", -1), false},
                      RequestCase{"StatusHugeConnector", "StatusNotification", with(kStatus, "connectorId", 4294967296LL), false},
                      RequestCase{"StartOk", "StartTransaction", kStart, true},
                      RequestCase{"StartWithoutIdTag", "StartTransaction", json{{"connectorId", 1}, {"meterStart", 0}, {"timestamp", "2025-03-01T10:00:00Z"}}, false},
                      RequestCase{"StartMeterTooLarge", "StartTransaction", with(kStart, "meterStart", 2147483648LL), false},
                      RequestCase{"StartBadTimestamp", "StartTransaction", with(kStart, "timestamp", "2025-13-01T10:00:00Z"), false},
                      RequestCase{"StopOk", "StopTransaction", kStop, true},
                      RequestCase{"StopUnknownReason", "StopTransaction", with(kStop, "reason", "Whatever"), false},
                      RequestCase{"StopBadTransactionData", "StopTransaction", with(kStop, "transactionData", json::array({{{"timestamp", "x"}, {"sampledValue", json::array()}}})), false},
                      RequestCase{"StopUnknownMemberIgnored", "StopTransaction", with(kStop, "vendorExtra", 1), true},
                      RequestCase{"MeterBadTimestamp", "MeterValues", json{{"connectorId", 1}, {"meterValue", json::array({{{"timestamp", "nope"}, {"sampledValue", json::array()}}})}}, false},
                      RequestCase{"DataTransferObjectData", "DataTransfer", json{{"vendorId", "V"}, {"data", json::object()}}, false},
                      RequestCase{"DataTransferNoVendor", "DataTransfer", json{{"messageId", "m"}}, false},
                      RequestCase{"DataTransferOk", "DataTransfer", json{{"vendorId", "V"}, {"data", "x"}}, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkora::app::v16
