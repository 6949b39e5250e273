/*
 * Checks the OCPP 1.6 message records in both directions: which JSON payloads the readers accept,
 * what error text and path a refusal carries, and what the writers produce. The first part is a
 * table of payloads run through one parameterised test. The round-trip tests read a full payload,
 * write it back and compare the two as JSON values, then look at selected fields. The last tests
 * pin down what such a comparison cannot show, such as omitted members, number formatting and the
 * text forms of enumerations.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/ocpp/v16/messages.hpp"
#include "message_cases.hpp"

namespace {

using nlohmann::json;
using ocpp_messages_test::ReadCase;
namespace v16 = velkora::shared::ocpp::v16;

// Turns the reader of one record type into a plain function from text to error text, so readers of
// different types fit the same function pointer in ReadCase. An empty result means the payload was
// accepted.
template <class T>
std::string read_v16_error(std::string_view text) {
  // json::parse throws on malformed text, so each payload in the table has to be well-formed JSON;
  // only departures from the schema come back as error text.
  return ocpp_messages_test::error_text(v16::from_json<T>(json::parse(text)));
}

class V16Read : public testing::TestWithParam<ReadCase> {};

TEST_P(V16Read, ChecksTheSchema) {
  const auto& c = GetParam();
  // The reader returns a std::string, so the contents are compared and not the pointers. The
  // payload is printed on failure because the case name alone does not show it.
  EXPECT_EQ(c.read(c.payload), c.error) << c.payload;
}

// Paths join members with dots and count array elements from 0, as in
// meterValue[0].sampledValue[1].measurand. Length cases sit one past the limit: 21 characters
// against 20 and 51 against 50. The meter value 18446744073709551615 fits an unsigned 64-bit
// integer but not a signed one, and 1.0 is refused as an integer because it is parsed as a
// decimal. Null counts as absent for an optional member but as a wrong type for a required one.
// GoogleTest needs the case names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Payloads, V16Read,
    testing::Values(
        ReadCase{"boot_minimal", read_v16_error<v16::BootNotificationRequest>,
                 R"({"chargePointVendor":"Vendor","chargePointModel":"Model"})", ""},
        ReadCase{"boot_unknown_member_ignored", read_v16_error<v16::BootNotificationRequest>,
                 R"({"chargePointVendor":"V","chargePointModel":"M","vendorExtension":{"a":[1,2]}})", ""},
        ReadCase{"boot_optional_null_is_absent", read_v16_error<v16::BootNotificationRequest>,
                 R"({"chargePointVendor":"V","chargePointModel":"M","firmwareVersion":null})", ""},
        ReadCase{"boot_missing_model", read_v16_error<v16::BootNotificationRequest>, R"({"chargePointVendor":"V"})",
                 "chargePointModel: missing required member"},
        ReadCase{"boot_required_null", read_v16_error<v16::BootNotificationRequest>,
                 R"({"chargePointVendor":null,"chargePointModel":"M"})", "chargePointVendor: expected string"},
        ReadCase{"boot_vendor_too_long", read_v16_error<v16::BootNotificationRequest>,
                 R"({"chargePointVendor":"123456789012345678901","chargePointModel":"M"})",
                 "chargePointVendor: longer than 20 characters"},
        // Lengths count characters, not bytes: twenty Cyrillic letters are forty bytes.
        ReadCase{"boot_vendor_twenty_cyrillic_letters", read_v16_error<v16::BootNotificationRequest>,
                 R"({"chargePointVendor":"жжжжжжжжжжжжжжжжжжжж","chargePointModel":"M"})", ""},
        ReadCase{"boot_not_an_object", read_v16_error<v16::BootNotificationRequest>, R"(["V","M"])",
                 "expected object"},
        ReadCase{"start_connector_as_text", read_v16_error<v16::StartTransactionRequest>,
                 R"({"connectorId":"1","idTag":"T","meterStart":0,"timestamp":"2024-01-01T00:00:00Z"})",
                 "connectorId: expected integer"},
        ReadCase{"start_connector_fractional", read_v16_error<v16::StartTransactionRequest>,
                 R"({"connectorId":1.0,"idTag":"T","meterStart":0,"timestamp":"2024-01-01T00:00:00Z"})",
                 "connectorId: expected integer"},
        ReadCase{"start_meter_beyond_64_bits", read_v16_error<v16::StartTransactionRequest>,
                 R"({"connectorId":1,"idTag":"T","meterStart":18446744073709551615,"timestamp":"x"})",
                 "meterStart: integer out of range"},
        ReadCase{"start_negative_meter_allowed", read_v16_error<v16::StartTransactionRequest>,
                 R"({"connectorId":1,"idTag":"T","meterStart":-5,"timestamp":"2024-01-01T00:00:00Z"})", ""},
        ReadCase{"status_unknown_error_code", read_v16_error<v16::StatusNotificationRequest>,
                 R"({"connectorId":1,"errorCode":"Bogus","status":"Available"})",
                 R"(errorCode: unknown enumeration value "Bogus")"},
        ReadCase{"status_enum_is_case_sensitive", read_v16_error<v16::StatusNotificationRequest>,
                 R"({"connectorId":1,"errorCode":"NoError","status":"available"})",
                 R"(status: unknown enumeration value "available")"},
        ReadCase{"meter_values_nested_path", read_v16_error<v16::MeterValuesRequest>,
                 R"({"connectorId":1,"meterValue":[{"timestamp":"t","sampledValue":[{"value":"1"},
                    {"value":"2","measurand":"Energy"}]}]})",
                 R"(meterValue[0].sampledValue[1].measurand: unknown enumeration value "Energy")"},
        ReadCase{"meter_values_value_is_text", read_v16_error<v16::MeterValuesRequest>,
                 R"({"connectorId":1,"meterValue":[{"timestamp":"t","sampledValue":[{"value":12.5}]}]})",
                 "meterValue[0].sampledValue[0].value: expected string"},
        ReadCase{"meter_values_not_an_array", read_v16_error<v16::MeterValuesRequest>,
                 R"({"connectorId":1,"meterValue":{"timestamp":"t"}})", "meterValue: expected array"},
        ReadCase{"stop_reason_unknown", read_v16_error<v16::StopTransactionRequest>,
                 R"({"transactionId":1,"meterStop":10,"timestamp":"t","reason":"Tired"})",
                 R"(reason: unknown enumeration value "Tired")"},
        ReadCase{"authorize_answer_without_status", read_v16_error<v16::AuthorizeResponse>,
                 R"({"idTagInfo":{"parentIdTag":"P"}})", "idTagInfo.status: missing required member"},
        ReadCase{"configuration_readonly_as_text", read_v16_error<v16::GetConfigurationResponse>,
                 R"({"configurationKey":[{"key":"K","readonly":"true"}]})",
                 "configurationKey[0].readonly: expected boolean"},
        ReadCase{"configuration_key_too_long", read_v16_error<v16::GetConfigurationRequest>,
                 R"({"key":["ok","012345678901234567890123456789012345678901234567890"]})",
                 "key[1]: longer than 50 characters"},
        ReadCase{"profile_limit_as_text", read_v16_error<v16::SetChargingProfileRequest>,
                 R"({"connectorId":1,"csChargingProfiles":{"chargingProfileId":1,"stackLevel":0,
                    "chargingProfilePurpose":"TxProfile","chargingProfileKind":"Absolute",
                    "chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":"16"}]}}})",
                 "csChargingProfiles.chargingSchedule.chargingSchedulePeriod[0].limit: expected number"},
        ReadCase{"data_transfer_data_must_be_text", read_v16_error<v16::DataTransferRequest>,
                 R"({"vendorId":"V","data":{"a":1}})", "data: expected string"},
        ReadCase{"heartbeat_empty", read_v16_error<v16::HeartbeatRequest>, "{}", ""},
        ReadCase{"heartbeat_answer_needs_time", read_v16_error<v16::HeartbeatResponse>, "{}",
                 "currentTime: missing required member"}),
    ocpp_messages_test::case_name);

template <class T>
T expect_v16_round_trip(std::string_view text) {
  // A refused payload records a failure and returns a default T, so later checks in the test still
  // run, on empty fields. Payloads must leave out null and unknown members: the reader drops them,
  // the written form would lack them, and the comparison would fail.
  return ocpp_messages_test::expect_round_trip(text, v16::from_json<T>);
}

// The payload leaves out chargeBoxSerialNumber on purpose, so that one optional member is seen to
// stay empty while its neighbours are filled.
TEST(V16RoundTrip, BootNotification) {
  const auto boot = expect_v16_round_trip<v16::BootNotificationRequest>(
      R"({"chargePointVendor":"Vendor","chargePointModel":"Model","chargePointSerialNumber":"S1",
          "firmwareVersion":"1.2.3","iccid":"8901","imsi":"2501","meterType":"M","meterSerialNumber":"MS"})");
  EXPECT_EQ(boot.charge_point_vendor, "Vendor");
  EXPECT_EQ(boot.firmware_version, "1.2.3");
  EXPECT_FALSE(boot.charge_box_serial_number.has_value());
  // The returned record is not needed here; the comparison inside the helper is the whole check.
  expect_v16_round_trip<v16::BootNotificationResponse>(
      R"({"status":"Accepted","currentTime":"2024-05-01T10:00:00.000Z","interval":300})");
}

TEST(V16RoundTrip, StartTransaction) {
  const auto start = expect_v16_round_trip<v16::StartTransactionRequest>(
      R"({"connectorId":2,"idTag":"TAG1","meterStart":1500,"reservationId":7,"timestamp":"2024-05-01T10:00:00Z"})");
  EXPECT_EQ(start.connector_id, 2);
  // The field is optional, and comparing it with 7 fails when it is empty as well as when it holds
  // another number.
  EXPECT_EQ(start.reservation_id, 7);
  expect_v16_round_trip<v16::StartTransactionResponse>(
      R"({"transactionId":42,"idTagInfo":{"status":"Accepted","expiryDate":"2025-01-01T00:00:00Z","parentIdTag":"P"}})");
}

// Dots and dashes cannot appear in C++ names, so the enumerators use underscores:
// Energy.Active.Import.Register becomes Energy_Active_Import_Register and L1-N becomes L1_N. The
// second sample leaves out context, format and phase, which must not reappear when it is written.
TEST(V16RoundTrip, MeterValuesWithEveryEnumeration) {
  const auto request = expect_v16_round_trip<v16::MeterValuesRequest>(
      R"({"connectorId":1,"transactionId":9,"meterValue":[{"timestamp":"2024-05-01T10:00:00Z","sampledValue":[
          {"value":"1234.5","context":"Sample.Periodic","format":"Raw","measurand":"Energy.Active.Import.Register",
           "phase":"L1-N","location":"Outlet","unit":"kWh"},
          {"value":"80","measurand":"SoC","unit":"Percent","location":"EV"}]}]})");
  // Stops the test before the indexing below, which would be undefined on the empty record that a
  // refused payload returns.
  ASSERT_EQ(request.meter_value.size(), 1U);
  // Refers into request and copies nothing, so request has to stay alive and unchanged while
  // sample is used.
  const auto& sample = request.meter_value[0].sampled_value[0];
  EXPECT_EQ(sample.measurand, v16::Measurand::Energy_Active_Import_Register);
  EXPECT_EQ(sample.phase, v16::Phase::L1_N);
  EXPECT_EQ(sample.unit, v16::UnitOfMeasure::kWh);
  // The context is optional and is dereferenced without a check; that holds because the payload
  // sets it and a refused payload has already stopped the test.
  EXPECT_EQ(to_string(*sample.context), "Sample.Periodic");
}

// The meter samples are nested under transactionData here, in the same shape as meterValue, so
// this covers the nested records from a second parent.
TEST(V16RoundTrip, StopTransactionWithTransactionData) {
  expect_v16_round_trip<v16::StopTransactionRequest>(
      R"({"transactionId":42,"idTag":"TAG1","meterStop":2500,"timestamp":"2024-05-01T11:00:00Z","reason":"Local",
          "transactionData":[{"timestamp":"2024-05-01T11:00:00Z","sampledValue":[{"value":"2500","unit":"Wh"}]}]})");
}

// Covers optional members on three levels: profile, schedule and period. The second period has no
// numberPhases, so presence is kept for each array element separately.
TEST(V16RoundTrip, SetChargingProfileWithNestedSchedule) {
  const auto request = expect_v16_round_trip<v16::SetChargingProfileRequest>(
      R"({"connectorId":1,"csChargingProfiles":{"chargingProfileId":5,"transactionId":42,"stackLevel":1,
          "chargingProfilePurpose":"TxProfile","chargingProfileKind":"Recurring","recurrencyKind":"Daily",
          "validFrom":"2024-05-01T00:00:00Z","validTo":"2024-06-01T00:00:00Z",
          "chargingSchedule":{"duration":86400,"startSchedule":"2024-05-01T00:00:00Z","chargingRateUnit":"W",
            "minChargingRate":1380.5,"chargingSchedulePeriod":[{"startPeriod":0,"limit":11000.0,"numberPhases":3},
            {"startPeriod":3600,"limit":7400.5}]}}})");
  const auto& schedule = request.cs_charging_profiles.charging_schedule;
  ASSERT_EQ(schedule.charging_schedule_period.size(), 2U);
  // 7400.5 is exact in binary floating point, so plain equality is enough and no tolerance is
  // needed.
  EXPECT_EQ(schedule.charging_schedule_period[1].limit, 7400.5);
  EXPECT_EQ(schedule.charging_rate_unit, v16::ChargingRateUnit::W);
}

// Keys come out sorted, not in the order they were set: chargePointModel precedes
// chargePointVendor although the vendor is assigned first.
TEST(V16Write, WritesOnlyPresentMembersInKeyOrder) {
  v16::BootNotificationRequest boot;
  boot.charge_point_vendor = "V";
  boot.charge_point_model = "M";
  EXPECT_EQ(v16::to_json(boot).dump(), R"({"chargePointModel":"M","chargePointVendor":"V"})");

  v16::RemoteStartTransactionRequest start;
  start.id_tag = "TAG";
  EXPECT_EQ(v16::to_json(start).dump(), R"({"idTag":"TAG"})");
  // Presence decides, not the value: an optional that holds 0 is written, while the empty one
  // above was left out.
  start.connector_id = 0;
  EXPECT_EQ(v16::to_json(start).dump(), R"({"connectorId":0,"idTag":"TAG"})");

  // A message without members is an empty object, not null.
  EXPECT_EQ(v16::to_json(v16::ClearCacheRequest{}).dump(), "{}");
  EXPECT_EQ(v16::ClearCacheRequest::kAction, "ClearCache");
}

// The JSON library treats 16 and 16.0 as equal, so a round trip would not notice a lost fraction;
// only the dumped text shows it. The integer 16 is converted when assigned to the decimal field,
// while startPeriod is an integer and is written as 0 even though it was never set.
TEST(V16Write, WholeDecimalsKeepTheirFraction) {
  v16::ChargingSchedulePeriod period;
  period.limit = 16;
  EXPECT_EQ(v16::to_json(period).dump(), R"({"limit":16.0,"startPeriod":0})");
}

// Matching is exact, including letter case: "SuspendedEVSE" is found, while "SuspendedEvse" gives
// an empty optional and not some default status.
TEST(V16Enums, TextFormsBothWays) {
  EXPECT_EQ(to_string(v16::ReadingContext::Transaction_Begin), "Transaction.Begin");
  EXPECT_EQ(to_string(v16::Phase::L3_L1), "L3-L1");
  EXPECT_EQ(v16::enum_from_string<v16::ChargePointStatus>("SuspendedEVSE"), v16::ChargePointStatus::SuspendedEVSE);
  EXPECT_EQ(v16::enum_from_string<v16::ChargePointStatus>("SuspendedEvse"), std::nullopt);
  // The spelling is part of the text form. Altering it in the enumeration alone would make this
  // text unknown.
  EXPECT_EQ(v16::enum_from_string<v16::UnitOfMeasure>("Celcius"), v16::UnitOfMeasure::Celcius);
}

}  // namespace
