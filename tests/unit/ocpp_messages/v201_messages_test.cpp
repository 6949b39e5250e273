/*
 * Checks reading and writing of the OCPP 2.0.1 messages as JSON. A table of payloads runs raw text
 * through the reader of one message type and compares the error text, which is empty for a payload
 * that must be accepted. The round-trip tests read fuller payloads through a shared helper and
 * then look at selected fields of the struct it returns. The last tests go the other way: they
 * build structs by hand, compare the written text exactly, and check enumeration texts in both
 * directions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/ocpp/v201/messages.hpp"
#include "message_cases.hpp"

namespace {

using nlohmann::json;
using ocpp_messages_test::ReadCase;
namespace v201 = velkora::shared::ocpp::v201;

// Each instantiation has the same signature whatever T is, so a row of the table can carry the
// reader for its message type as a value next to the payload.
template <class T>
std::string read_v201_error(std::string_view text) {
  // json::parse throws on malformed text, so a payload has to be valid JSON even when it breaks
  // the schema; the errors compared here arise after parsing, in from_json.
  return ocpp_messages_test::error_text(v201::from_json<T>(json::parse(text)));
}

class V201Read : public testing::TestWithParam<ReadCase> {};

TEST_P(V201Read, ChecksTheSchema) {
  const auto& c = GetParam();
  // Several rows share a message type and differ in one member, so the payload is printed with a
  // mismatch to show which input was read.
  EXPECT_EQ(c.read(c.payload), c.error) << c.payload;
}

// Builds an event that is complete except for what the caller varies. The trigger goes between the
// quotes of triggerReason, and extra goes right before the closing brace of the outer object. A
// non-empty extra must therefore begin with a comma, as in ,"meterValue":[]. Nothing is escaped,
// so a quote inside trigger would end the string early.
std::string transaction_event(std::string_view trigger, std::string_view extra = "") {
  return R"({"eventType":"Updated","timestamp":"2024-05-01T10:00:00Z","seqNo":3,"triggerReason":")" +
         std::string(trigger) + R"(","transactionInfo":{"transactionId":"T-1"})" + std::string(extra) + "}";
}

// The rows below pass c_str() pointers into these strings. They are named objects at namespace
// scope because the buffer of a temporary would be gone before the test body reads it.
const std::string kMinimalEvent = transaction_event("MeterValuePeriodic");
const std::string kUnknownTrigger = transaction_event("Periodic");
// A present but empty list differs from an absent one: kMinimalEvent has no meterValue and is
// accepted, while this one must be refused.
const std::string kEmptyMeterValues = transaction_event("MeterValuePeriodic", R"(,"meterValue":[])");
// Here the outer list has its one element, so the minimum length is tested one level deeper and
// the expected path gains an index: meterValue[0].sampledValue.
const std::string kMeterValueWithoutSamples =
    transaction_event("MeterValuePeriodic", R"(,"meterValue":[{"timestamp":"t","sampledValue":[]}])");

// The only value out of range is the ePriceLevel of -1. It sits below two objects and two arrays,
// so the expected error shows that the path collects member names and indices on the way down.
constexpr const char* kScheduleWithPriceLevel =
    R"({"evseId":1,"chargingProfile":{"id":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile",
        "chargingProfileKind":"Absolute","chargingSchedule":[{"id":1,"chargingRateUnit":"W",
        "chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}],
        "salesTariff":{"id":1,"salesTariffEntry":[{"relativeTimeInterval":{"start":0},"ePriceLevel":-1}]}}]}})";

// The four schedules are alike apart from their ids and complete in themselves, so the number of
// elements, one more than the three allowed, is what must be reported.
constexpr const char* kFourSchedules =
    R"({"evseId":1,"chargingProfile":{"id":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile",
        "chargingProfileKind":"Absolute","chargingSchedule":[
        {"id":1,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":1}]},
        {"id":2,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":1}]},
        {"id":3,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":1}]},
        {"id":4,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":1}]}]}})";

// An expected error is the path to the member, a colon and the reason, with dots between members
// and [0] style indices for list elements. The iccid row uses 21 characters, one above its limit
// of 20. Unknown members such as colour are accepted, but customData without vendorId is not. An
// error about the message itself has no path: null in place of an object gives just "expected
// object". GoogleTest needs the names that case_name returns to be unique in the suite and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Payloads, V201Read,
    testing::Values(
        ReadCase{"boot_minimal", read_v201_error<v201::BootNotificationRequest>,
                 R"({"chargingStation":{"model":"M","vendorName":"V"},"reason":"PowerUp"})", ""},
        ReadCase{"boot_unknown_members_ignored", read_v201_error<v201::BootNotificationRequest>,
                 R"({"chargingStation":{"model":"M","vendorName":"V","colour":"red"},"reason":"PowerUp","x":1})", ""},
        ReadCase{"boot_unknown_reason", read_v201_error<v201::BootNotificationRequest>,
                 R"({"chargingStation":{"model":"M","vendorName":"V"},"reason":"Boot"})",
                 R"(reason: unknown enumeration value "Boot")"},
        ReadCase{"boot_missing_vendor", read_v201_error<v201::BootNotificationRequest>,
                 R"({"chargingStation":{"model":"M"},"reason":"PowerUp"})",
                 "chargingStation.vendorName: missing required member"},
        ReadCase{"boot_iccid_too_long", read_v201_error<v201::BootNotificationRequest>,
                 R"({"chargingStation":{"model":"M","vendorName":"V","modem":{"iccid":"123456789012345678901"}},
                    "reason":"PowerUp"})",
                 "chargingStation.modem.iccid: longer than 20 characters"},
        ReadCase{"boot_custom_data_needs_vendor", read_v201_error<v201::BootNotificationRequest>,
                 R"({"customData":{"x":1},"chargingStation":{"model":"M","vendorName":"V"},"reason":"PowerUp"})",
                 "customData.vendorId: missing required member"},
        ReadCase{"transaction_event_minimal", read_v201_error<v201::TransactionEventRequest>,
                 kMinimalEvent.c_str(), ""},
        ReadCase{"transaction_event_without_info", read_v201_error<v201::TransactionEventRequest>,
                 R"({"eventType":"Started","timestamp":"t","triggerReason":"Authorized","seqNo":0})",
                 "transactionInfo: missing required member"},
        ReadCase{"transaction_event_unknown_trigger", read_v201_error<v201::TransactionEventRequest>,
                 kUnknownTrigger.c_str(), R"(triggerReason: unknown enumeration value "Periodic")"},
        ReadCase{"transaction_event_empty_meter_values", read_v201_error<v201::TransactionEventRequest>,
                 kEmptyMeterValues.c_str(), "meterValue: expected at least 1 element"},
        ReadCase{"transaction_event_meter_value_without_samples", read_v201_error<v201::TransactionEventRequest>,
                 kMeterValueWithoutSamples.c_str(), "meterValue[0].sampledValue: expected at least 1 element"},
        ReadCase{"meter_values_sample_value_is_a_number", read_v201_error<v201::MeterValuesRequest>,
                 R"({"evseId":1,"meterValue":[{"timestamp":"t","sampledValue":[{"value":"12"}]}]})",
                 "meterValue[0].sampledValue[0].value: expected number"},
        ReadCase{"price_level_below_minimum", read_v201_error<v201::SetChargingProfileRequest>, kScheduleWithPriceLevel,
                 "chargingProfile.chargingSchedule[0].salesTariff.salesTariffEntry[0].ePriceLevel: must be at least 0"},
        ReadCase{"too_many_schedules", read_v201_error<v201::SetChargingProfileRequest>, kFourSchedules,
                 "chargingProfile.chargingSchedule: expected at most 3 elements"},
        ReadCase{"notify_report_attribute_kind", read_v201_error<v201::NotifyReportRequest>,
                 R"({"requestId":1,"generatedAt":"t","seqNo":0,"reportData":[{"component":{"name":"C"},
                    "variable":{"name":"V"},"variableAttribute":[{"value":"1","persistent":"yes"}]}]})",
                 "reportData[0].variableAttribute[0].persistent: expected boolean"},
        ReadCase{"transaction_status_answer", read_v201_error<v201::GetTransactionStatusResponse>,
                 R"({"messagesInQueue":1})", "messagesInQueue: expected boolean"},
        ReadCase{"data_transfer_data_of_any_kind", read_v201_error<v201::DataTransferRequest>,
                 R"({"vendorId":"V","data":[1,"two",{"three":3}]})", ""},
        ReadCase{"heartbeat_empty", read_v201_error<v201::HeartbeatRequest>, "{}", ""},
        ReadCase{"heartbeat_not_an_object", read_v201_error<v201::HeartbeatRequest>, "null", "expected object"}),
    ocpp_messages_test::case_name);

// Hands the reader for T to the shared helper and returns the struct it read, so a caller can also
// check where single values ended up. Callers that care only about the round trip drop the result.
template <class T>
T expect_v201_round_trip(std::string_view text) {
  return ocpp_messages_test::expect_round_trip(text, v201::from_json<T>);
}

TEST(V201RoundTrip, BootNotificationKeepsCustomData) {
  const auto boot = expect_v201_round_trip<v201::BootNotificationRequest>(
      R"({"customData":{"vendorId":"acme","rack":4,"tags":["a","b"]},"reason":"PowerUp",
          "chargingStation":{"model":"M","vendorName":"V","serialNumber":"S","firmwareVersion":"2.0",
            "modem":{"iccid":"8901","imsi":"2501"}}})");
  // ASSERT ends the test here if customData was lost; going on would dereference an empty
  // optional.
  ASSERT_TRUE(boot.custom_data.has_value());
  EXPECT_EQ(boot.custom_data->vendor_id, "acme");
  // vendorId has its own field, so only the other members are expected here. nlohmann makes the
  // outer list an object because each element is a pair starting with a string, while {"a","b"}
  // stays an array. The additional parentheses keep the commas from splitting the macro argument.
  EXPECT_EQ(boot.custom_data->extra_members, (json{{"rack", 4}, {"tags", {"a", "b"}}}));
  EXPECT_EQ(boot.reason, v201::BootReasonEnum::PowerUp);
  expect_v201_round_trip<v201::BootNotificationResponse>(
      R"({"currentTime":"2024-05-01T10:00:00.000Z","interval":300,"status":"Accepted",
          "statusInfo":{"reasonCode":"OK","additionalInfo":"fine"}})");
}

// The first sample fills the optional members, including the nested unit and signed value, while
// the second has only value and measurand, so both forms pass through one list.
TEST(V201RoundTrip, TransactionEventWithMeterValues) {
  const auto event = expect_v201_round_trip<v201::TransactionEventRequest>(
      R"({"eventType":"Ended","timestamp":"2024-05-01T11:00:00Z","triggerReason":"StopAuthorized","seqNo":7,
          "offline":false,"numberOfPhasesUsed":3,"cableMaxCurrent":32,"reservationId":4,
          "transactionInfo":{"transactionId":"TX-9","chargingState":"Idle","timeSpentCharging":3600,
            "stoppedReason":"Local","remoteStartId":1},
          "evse":{"id":1,"connectorId":1},
          "idToken":{"idToken":"TAG1","type":"ISO14443","additionalInfo":[{"additionalIdToken":"X","type":"Y"}]},
          "meterValue":[{"timestamp":"2024-05-01T11:00:00Z","sampledValue":[
            {"value":15000.5,"context":"Transaction.End","measurand":"Energy.Active.Import.Register","phase":"L1-N",
             "location":"Outlet","unitOfMeasure":{"unit":"Wh","multiplier":0},
             "signedMeterValue":{"signedMeterData":"D","signingMethod":"M","encodingMethod":"E","publicKey":"K"}},
            {"value":80,"measurand":"SoC"}]}]})");
  EXPECT_EQ(event.event_type, v201::TransactionEventEnum::Ended);
  // The payload holds two different reasons: StopAuthorized is the trigger on the event itself,
  // and Local belongs to the nested transactionInfo, which is the one checked.
  EXPECT_EQ(event.transaction_info.stopped_reason, v201::ReasonEnum::Local);
  ASSERT_TRUE(event.meter_value.has_value());
  // 15000.5 has an exact binary form, so comparing doubles for equality is sound here.
  EXPECT_EQ((*event.meter_value)[0].sampled_value[0].value, 15000.5);
  EXPECT_EQ((*event.meter_value)[0].sampled_value[1].measurand, v201::MeasurandEnum::SoC);
}

// The first report entry is detailed and the second nearly bare. The explicit false for tbc and
// constant and the minLimit of 0 cover members that are present yet hold the zero value of their
// type.
TEST(V201RoundTrip, NotifyReport) {
  expect_v201_round_trip<v201::NotifyReportRequest>(
      R"({"requestId":12,"generatedAt":"2024-05-01T10:00:00Z","tbc":false,"seqNo":0,"reportData":[
          {"component":{"name":"EVSE","instance":"1","evse":{"id":1}},"variable":{"name":"Power","instance":"max"},
           "variableAttribute":[{"type":"Actual","value":"22000","mutability":"ReadOnly","persistent":true,
             "constant":false}],
           "variableCharacteristics":{"unit":"W","dataType":"decimal","minLimit":0,"maxLimit":22000.5,
             "supportsMonitoring":true}},
          {"component":{"name":"SecurityCtrlr"},"variable":{"name":"Identity"},
           "variableAttribute":[{"value":"CS-1"}]}]})");
}

// Goes through the deepest nesting of these payloads, from the profile down to the cost entries of
// a tariff. The second schedule period leaves out the phase members that the first one sets.
TEST(V201RoundTrip, SetChargingProfileWithNestedScheduleAndTariff) {
  const auto request = expect_v201_round_trip<v201::SetChargingProfileRequest>(
      R"({"evseId":1,"chargingProfile":{"id":3,"stackLevel":1,"chargingProfilePurpose":"TxProfile",
          "chargingProfileKind":"Recurring","recurrencyKind":"Weekly","validFrom":"2024-05-01T00:00:00Z",
          "validTo":"2024-06-01T00:00:00Z","transactionId":"TX-9",
          "chargingSchedule":[{"id":1,"startSchedule":"2024-05-01T00:00:00Z","duration":604800,
            "chargingRateUnit":"A","minChargingRate":6.5,
            "chargingSchedulePeriod":[{"startPeriod":0,"limit":32,"numberPhases":3,"phaseToUse":1},
                                      {"startPeriod":3600,"limit":16.5}],
            "salesTariff":{"id":2,"salesTariffDescription":"night","numEPriceLevels":2,
              "salesTariffEntry":[{"relativeTimeInterval":{"start":0,"duration":3600},"ePriceLevel":1,
                "consumptionCost":[{"startValue":0,"cost":[{"costKind":"CarbonDioxideEmission","amount":5,
                  "amountMultiplier":-1}]}]}]}}]}})");
  // The size must be asserted before the element is taken, since operator[] on an empty vector is
  // undefined behaviour.
  ASSERT_EQ(request.charging_profile.charging_schedule.size(), 1U);
  const auto& schedule = request.charging_profile.charging_schedule[0];
  EXPECT_EQ(schedule.charging_rate_unit, v201::ChargingRateUnitEnum::A);
  EXPECT_EQ(schedule.charging_schedule_period[1].limit, 16.5);
  ASSERT_TRUE(schedule.sales_tariff.has_value());
  EXPECT_EQ(schedule.sales_tariff->sales_tariff_entry[0].e_price_level, 1);
}

// The data member takes JSON of any shape, so the first payload mixes an object, an array, numbers
// and a null inside it.
TEST(V201RoundTrip, DataTransferKeepsAnyData) {
  expect_v201_round_trip<v201::DataTransferRequest>(
      R"({"vendorId":"V","messageId":"M","data":{"nested":[1,2.5,null]}})");
  const auto with_null = expect_v201_round_trip<v201::DataTransferResponse>(R"({"status":"Accepted","data":null})");
  // A data member that is present with null must give a filled optional holding a JSON null. An
  // empty optional would mean that the member was absent, and the difference would be lost on
  // writing.
  ASSERT_TRUE(with_null.data.has_value());
  EXPECT_TRUE(with_null.data->is_null());
}

TEST(V201Write, WritesOnlyPresentMembers) {
  v201::RequestStartTransactionRequest start;
  start.id_token.id_token = "TAG";
  start.id_token.type = v201::IdTokenEnum::Central;
  start.remote_start_id = 1;
  // Optional members left unset must not appear at all, not even as null. dump() without arguments
  // adds no whitespace, and nlohmann::json keeps object keys sorted, which makes an exact text
  // comparison possible.
  EXPECT_EQ(v201::to_json(start).dump(), R"({"idToken":{"idToken":"TAG","type":"Central"},"remoteStartId":1})");

  // Designated initializers have to follow declaration order, so evse_id comes first here, yet the
  // sorted keys put connectorId first in the text.
  v201::UnlockConnectorRequest unlock{.evse_id = 2, .connector_id = 1};
  EXPECT_EQ(v201::to_json(unlock).dump(), R"({"connectorId":1,"evseId":2})");
  EXPECT_EQ(v201::GetTransactionStatusRequest::kAction, "GetTransactionStatus");
}

// The texts are case-sensitive protocol values, hence the lower-case e of eMAID. A text outside
// the enumeration, such as "Soft" for ResetEnum, gives an empty optional.
TEST(V201Enums, TextFormsBothWays) {
  EXPECT_EQ(to_string(v201::IdTokenEnum::eMAID), "eMAID");
  EXPECT_EQ(to_string(v201::MessageTriggerEnum::LogStatusNotification), "LogStatusNotification");
  EXPECT_EQ(v201::enum_from_string<v201::ResetEnum>("OnIdle"), v201::ResetEnum::OnIdle);
  EXPECT_EQ(v201::enum_from_string<v201::ResetEnum>("Soft"), std::nullopt);
}

}  // namespace
