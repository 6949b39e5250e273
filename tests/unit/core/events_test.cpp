/*
 * Pins down the text form of events: how doubles are spelled, how an event's fields and its
 * message envelope are laid out as JSON, and which names and charge point ids are derived from an
 * event. Expected texts are compared byte for byte, so key order, null versus absent keys and the
 * spelling of numbers all matter. Single events go through data_text, while whole messages go
 * through to_json_text, which can fail. A fixed time keeps the expected texts constant.
 */
#include "application/events/event_json.hpp"
#include "shared/text/json_float.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace velkora::app;
using namespace std::chrono;

namespace {

// Falls on a whole second, so it prints without a fraction. Tests add milliseconds or nanoseconds
// where they want to see one.
const velkora::shared::UtcTime kT0 = velkora::shared::UtcTime{sys_days{year{2025} / 3 / 1}} + hours{10};

// The JSON library pads exponents to two digits, as in 1e-07, so its dump needs the float pass to
// reach the spelling the tests expect.
std::string data_text(const Event& e) { return velkora::shared::normalize_json_floats(to_json(e).dump()); }

}  // namespace

// A double is written with the fewest digits that read back to the same value, and always with a
// fraction or an exponent, so that it can't be taken for an integer.
TEST(JsonFloat, ShortestRoundTripWithFractionOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // The rows sit on both sides of the points where the notation changes: 0.00001 is written out
    // but 0.000001 becomes 1e-6, and 1e15 is written out with .0 but 1e16 takes an exponent.
    // Negative zero keeps its sign. NaN and the infinities become null because JSON has no number
    // for them.
    const Case cases[] = {
        {1.0, "1.0"},
        {0.25, "0.25"},
        {4000.0, "4000.0"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.2345678901234567e20, "1.2345678901234567e20"},
        {12.34, "12.34"},
        {123456.789, "123456.789"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(velkora::shared::json_float_text(c.value), c.text) << c.text;
    // Only float tokens are rewritten: 1e-07 becomes 1e-7 and 1e+16 becomes 1e16, while the
    // integer -3 gains no fraction. The quoted 1e-07 stays as it is. The last string holds an
    // escaped quote, which must not be taken for its end, or the 1.0 after it would be treated as
    // a number.
    EXPECT_EQ(velkora::shared::normalize_json_floats(R"({"a":1e-07,"b":"1e-07","c":-3,"d":1e+16,"e":[2.5,"\"1.0"]})"),
              R"({"a":1e-7,"b":"1e-07","c":-3,"d":1e16,"e":[2.5,"\"1.0"]})");
}

TEST(EventJson, MessageEnvelopeInOrder) {
    // The envelope and the event carry different times, so mixing up the two timestamps would show
    // in the text.
    EventMessage m{"0b6c1c7e-3f44-4a7e-9b1a-2c3d4e5f6a7b", kT0 + 250ms, HeartbeatEvent{"CP001", kT0}};
    // The result may hold a failure instead of text, so it is checked before it is dereferenced.
    auto text = to_json_text(m);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              R"({"id":"0b6c1c7e-3f44-4a7e-9b1a-2c3d4e5f6a7b","timestamp":"2025-03-01T10:00:00.250Z",)"
              R"("type":"HeartbeatReceived","data":{"charge_point_id":"CP001","timestamp":"2025-03-01T10:00:00Z"}})");
}

// A missing optional is handled in one of two ways, fixed per field. Most become null, but
// external_order_id and price_per_kwh are left out together with their key.
TEST(EventJson, NullVersusAbsentPerField) {
    struct Case {
        Event event;
        const char* data;
    };
    // Events are filled by position, so a field added in the middle of a struct shifts the values
    // in these rows. The meter values row without readings shows both rules at once:
    // transaction_id through soc are null, while external_order_id is absent. A NaN in energy_kwh
    // becomes null although that field isn't optional, and the plain zeros beside it print as 0.0
    // because the fields are doubles. A time with 123456789 ns prints nine fraction digits, where
    // 250 ms in the envelope test prints three.
    const Case cases[] = {
        {ErrorEvent{std::nullopt, "Internal", "boom", kT0},
         R"({"charge_point_id":null,"error_type":"Internal","message":"boom","timestamp":"2025-03-01T10:00:00Z"})"},
        {TransactionStartedEvent{"CP1", 1, 7, "TAG", 100, kT0, std::nullopt},
         R"({"charge_point_id":"CP1","connector_id":1,"transaction_id":7,"id_tag":"TAG","meter_start":100,)"
         R"("timestamp":"2025-03-01T10:00:00Z"})"},
        {TransactionStartedEvent{"CP1", 1, 7, "TAG", -1, kT0 + 123456789ns, "ORD-1"},
         R"({"charge_point_id":"CP1","connector_id":1,"transaction_id":7,"id_tag":"TAG","meter_start":-1,)"
         R"("timestamp":"2025-03-01T10:00:00.123456789Z","external_order_id":"ORD-1"})"},
        {TransactionBilledEvent{"CP1", 7, 1.0, 0.5, 1e-7, 0.0, 2000.0, 2000.25, "UZS", kT0, std::nullopt},
         R"({"charge_point_id":"CP1","transaction_id":7,"energy_kwh":1.0,"duration_minutes":0.5,)"
         R"("energy_cost":1e-7,"time_cost":0.0,"session_fee":2000.0,"total_cost":2000.25,"currency":"UZS",)"
         R"("timestamp":"2025-03-01T10:00:00Z"})"},
        {TransactionBilledEvent{"CP1", 7, std::nan(""), 0, 0, 0, 0, 0, "UZS", kT0, 1500.0},
         R"({"charge_point_id":"CP1","transaction_id":7,"energy_kwh":null,"duration_minutes":0.0,)"
         R"("energy_cost":0.0,"time_cost":0.0,"session_fee":0.0,"total_cost":0.0,"currency":"UZS",)"
         R"("timestamp":"2025-03-01T10:00:00Z","price_per_kwh":1500.0})"},
        {MeterValuesEvent{"CP1", 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kT0,
                          std::nullopt},
         R"({"charge_point_id":"CP1","connector_id":2,"transaction_id":null,"energy_wh":null,)"
         R"("energy_consumed_wh":null,"power_w":null,"soc":null,"timestamp":"2025-03-01T10:00:00Z"})"},
        {MeterValuesEvent{"CP1", 2, 9, 12345.0, 345.5, 7200.0, 80.0, kT0, "O"},
         R"({"charge_point_id":"CP1","connector_id":2,"transaction_id":9,"energy_wh":12345.0,)"
         R"("energy_consumed_wh":345.5,"power_w":7200.0,"soc":80.0,"timestamp":"2025-03-01T10:00:00Z",)"
         R"("external_order_id":"O"})"},
        {TransactionStoppedEvent{"CP1", 7, std::nullopt, 1500, 1.5, 3000.0, "UZS", std::nullopt, kT0, std::nullopt},
         R"({"charge_point_id":"CP1","transaction_id":7,"id_tag":null,"meter_stop":1500,"energy_consumed_kwh":1.5,)"
         R"("total_cost":3000.0,"currency":"UZS","reason":null,"timestamp":"2025-03-01T10:00:00Z"})"},
        {ChargePointConnectedEvent{"CP1", "1.6", kT0, std::nullopt},
         R"({"charge_point_id":"CP1","ocpp_version":"1.6","timestamp":"2025-03-01T10:00:00Z","remote_addr":null})"},
        {ChargePointDisconnectedEvent{"CP1", kT0, "Evicted by new connection"},
         R"({"charge_point_id":"CP1","timestamp":"2025-03-01T10:00:00Z","reason":"Evicted by new connection"})"},
        {ChargePointStatusChangedEvent{"CP1", "Offline", "Online", kT0},
         R"({"charge_point_id":"CP1","old_status":"Offline","new_status":"Online","timestamp":"2025-03-01T10:00:00Z"})"},
        {ConnectorStatusChangedEvent{"CP1", 1, "Faulted", "GroundFailure", std::nullopt, kT0},
         R"({"charge_point_id":"CP1","connector_id":1,"status":"Faulted","error_code":"GroundFailure","info":null,)"
         R"("timestamp":"2025-03-01T10:00:00Z"})"},
        {AuthorizationEvent{"CP1", "TAG", "Accepted", kT0},
         R"({"charge_point_id":"CP1","id_tag":"TAG","status":"Accepted","timestamp":"2025-03-01T10:00:00Z"})"},
        {BootNotificationEvent{"CP1", "V", "M", std::nullopt, "1.2", "2.0.1", kT0},
         R"({"charge_point_id":"CP1","vendor":"V","model":"M","serial_number":null,"firmware_version":"1.2",)"
         R"("ocpp_version":"2.0.1","timestamp":"2025-03-01T10:00:00Z"})"},
        {DeviceAlertEvent{"CP1", 5, "EVSE", "Temp", "90", "Alerting", "HardWiredNotification", std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, kT0},
         R"({"charge_point_id":"CP1","event_id":5,"component":"EVSE","variable":"Temp","actual_value":"90",)"
         R"("trigger":"Alerting","event_notification_type":"HardWiredNotification","severity":null,)"
         R"("tech_code":null,"tech_info":null,"cleared":null,"transaction_id":null,"timestamp":"2025-03-01T10:00:00Z"})"},
        {DeviceAlertEvent{"CP1", 5, "EVSE", "Temp", "90", "Alerting", "HardWiredNotification", 2, "T1", "hot", true,
                          "tx-9", kT0},
         R"({"charge_point_id":"CP1","event_id":5,"component":"EVSE","variable":"Temp","actual_value":"90",)"
         R"("trigger":"Alerting","event_notification_type":"HardWiredNotification","severity":2,)"
         R"("tech_code":"T1","tech_info":"hot","cleared":true,"transaction_id":"tx-9","timestamp":"2025-03-01T10:00:00Z"})"},
    };
    // The kind name is printed on failure because the rows have no label of their own.
    for (const auto& c : cases) EXPECT_EQ(data_text(c.event), c.data) << kind_name(c.event);
}

// An event has two names: kind_name is the one used as the envelope's type, and snake_case_name
// the one seen in the bus's metric labels and log lines.
TEST(EventJson, KindNamesAndChargePoint) {
    Event e = TransactionBilledEvent{"CP9"};
    EXPECT_EQ(kind_name(e), "TransactionBilled");
    EXPECT_EQ(snake_case_name(e), "transaction_billed");
    EXPECT_EQ(charge_point_id(e), "CP9");
    // The name can't be derived from the C++ type: MeterValuesEvent is reported as
    // MeterValuesReceived, just as HeartbeatEvent is reported as HeartbeatReceived.
    Event m = MeterValuesEvent{"CP2"};
    EXPECT_EQ(kind_name(m), "MeterValuesReceived");
    EXPECT_EQ(snake_case_name(m), "meter_values_received");
    // For an error event the charge point is optional, so the id is passed on when present and is
    // nullopt otherwise.
    EXPECT_EQ(charge_point_id(Event{ErrorEvent{}}), std::nullopt);
    EXPECT_EQ(charge_point_id(Event{ErrorEvent{"CP3"}}), "CP3");
}

TEST(EventJson, FreshIdsAndTextFailures) {
    // Both messages wrap equal events, so a difference in id can come only from create.
    auto a = EventMessage::create(HeartbeatEvent{"CP1", kT0});
    auto b = EventMessage::create(HeartbeatEvent{"CP1", kT0});
    EXPECT_NE(a.id, b.id);
    // A UUID in text form has 32 hex digits and 4 hyphens. The size is asserted first because the
    // next check indexes into the string: 8 digits, a hyphen, 4 digits and a hyphen put the
    // version digit at index 14.
    ASSERT_EQ(a.id.size(), 36u);
    EXPECT_EQ(a.id[14], '4');  // version 4
    // Only lowercase hex digits are accepted.
    EXPECT_EQ(a.id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    // Equality is allowed because two calls in a row can read the same clock value.
    EXPECT_LE(a.timestamp, b.timestamp);

    // The byte 0xff never occurs in valid UTF-8. create accepts the event anyway, and the failure
    // appears only when the text is made. Frame serialization differs here: it substitutes a
    // replacement character and succeeds.
    auto bad = EventMessage::create(HeartbeatEvent{"CP\xff", kT0});
    EXPECT_FALSE(to_json_text(bad));
}
