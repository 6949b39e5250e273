/*
 * Checks how the OCPP 1.6 handler repairs or refuses incomplete frames and how it sorts action
 * names by the side that sends them. Each frame case goes as raw text through sanitize_and_parse,
 * and the result is serialized again for comparison, so one string covers the message type, id,
 * filled-in elements and payload. Separate tests cover the warning logged during a repair and the
 * two action lookups.
 */
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/frame.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velkora::app {
namespace {

using nlohmann::json;
using shared::OcppFrame;

// A frame that must pass unchanged has the same text in repaired as in input.
struct SanitizeCase {
    std::string name;
    std::string input;
    std::optional<std::string> repaired;  // the frame re-serialized; none when refused
};

class SanitizeTest : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTest, RepairsOrRefuses) {
    const auto& c = GetParam();
    const auto frame = v16::Handler::sanitize_and_parse(c.input);
    if (!c.repaired) {
        // The streamed part is evaluated only when the expectation fails, which is when frame
        // holds a value, so the dereference never meets an empty optional.
        EXPECT_FALSE(frame.has_value()) << frame->serialize();
        return;
    }
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->serialize(), *c.repaired);
}

// A missing or null CallResult payload becomes {}, and a CallError is filled up by position: code,
// description, details. In a Call, null becomes 0 only for certain members of certain actions:
// connectorId in MeterValues changes, but its transactionId stays null, as does connectorId in
// Authorize. Text such as "1" is not converted. Repaired payloads come out with sorted keys, so
// idTag precedes meterStart. A Call with fewer than four elements is refused, and so is a message
// type that is not a plain integer, such as 2.0.
INSTANTIATE_TEST_SUITE_P(
    Frames, SanitizeTest,
    ::testing::Values(
        SanitizeCase{"CallResultWithoutPayload", R"([3,"m1"])", R"([3,"m1",{}])"},
        SanitizeCase{"CallResultNullPayload", R"([3,"m1",null])", R"([3,"m1",{}])"},
        SanitizeCase{"CallResultKeepsPayload", R"([3,"m1",{"status":"Accepted"}])", R"([3,"m1",{"status":"Accepted"}])"},
        SanitizeCase{"CallErrorIdOnly", R"([4,"m2"])", R"([4,"m2","NotImplemented","",{}])"},
        SanitizeCase{"CallErrorWithoutDescription", R"([4,"m2","InternalError"])", R"([4,"m2","InternalError","",{}])"},
        SanitizeCase{"CallErrorWithoutDetails", R"([4,"m2","InternalError","oops"])",
                     R"([4,"m2","InternalError","oops",{}])"},
        SanitizeCase{"StartNulls", R"([2,"c1","StartTransaction",{"connectorId":null,"meterStart":null,"idTag":"T"}])",
                     R"([2,"c1","StartTransaction",{"connectorId":0,"idTag":"T","meterStart":0}])"},
        SanitizeCase{"StopNulls", R"([2,"c1","StopTransaction",{"transactionId":null,"meterStop":null}])",
                     R"([2,"c1","StopTransaction",{"meterStop":0,"transactionId":0}])"},
        SanitizeCase{"MeterValuesNull", R"([2,"c1","MeterValues",{"connectorId":null,"transactionId":null}])",
                     R"([2,"c1","MeterValues",{"connectorId":0,"transactionId":null}])"},
        SanitizeCase{"StatusNull", R"([2,"c1","StatusNotification",{"connectorId":null}])",
                     R"([2,"c1","StatusNotification",{"connectorId":0}])"},
        SanitizeCase{"TextLeftAlone", R"([2,"c1","StartTransaction",{"connectorId":"1"}])",
                     R"([2,"c1","StartTransaction",{"connectorId":"1"}])"},
        SanitizeCase{"OtherActionLeftAlone", R"([2,"c1","Authorize",{"connectorId":null}])",
                     R"([2,"c1","Authorize",{"connectorId":null}])"},
        SanitizeCase{"CallTooShort", R"([2,"c1","Heartbeat"])", std::nullopt},
        SanitizeCase{"CallNumericAction", R"([2,"c1",7,{}])", std::nullopt},
        SanitizeCase{"CallNumericId", R"([2,5,"Heartbeat",{}])", std::nullopt},
        SanitizeCase{"NotJson", R"(hello)", std::nullopt},
        SanitizeCase{"Object", R"({"a":1})", std::nullopt},
        SanitizeCase{"EmptyArray", R"([])", std::nullopt},
        SanitizeCase{"FractionalType", R"([2.0,"c1","Heartbeat",{}])", std::nullopt},
        SanitizeCase{"NegativeType", R"([-1,"c1"])", std::nullopt},
        SanitizeCase{"TextType", R"(["2","c1","Heartbeat",{}])", std::nullopt},
        SanitizeCase{"UnknownType", R"([9,"c1"])", std::nullopt},
        SanitizeCase{"CallErrorOneElement", R"([4])", std::nullopt},
        SanitizeCase{"TooDeep", std::string(200, '[') + std::string(200, ']'), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The id appears in the warning with its JSON quotes, so the expected text contains "m9" in
// quotes.
TEST(SanitizeWarning, NamesTheIdAsJsonText) {
    log::Capture capture;
    ASSERT_TRUE(v16::Handler::sanitize_and_parse(R"([4,"m9"])"));
    EXPECT_TRUE(capture.contains(log::Level::warn,
                                 "Sanitizer: CallError missing errorCode for \"m9\", defaulting to NotImplemented"));

    // A second capture starts after the first call, so the earlier warning must not count here.
    // The error code is present this time; the description and details are still missing, but
    // filling those in must stay silent.
    log::Capture quiet;
    ASSERT_TRUE(v16::Handler::sanitize_and_parse(R"([4,"m9","X"])"));
    EXPECT_FALSE(quiet.contains("Sanitizer"));
}

// Both lookups compare the whole name exactly, so a change of case or a trailing space makes a
// name unknown.
TEST(ActionTable, CentralSystemActionsAreExactAndCaseSensitive) {
    for (const char* action :
         {"Reset", "ClearCache", "ReserveNow", "SendLocalList", "GetDiagnostics", "TriggerMessage", "UpdateFirmware",
          "UnlockConnector", "GetConfiguration", "CancelReservation", "ChangeAvailability", "SetChargingProfile",
          "ChangeConfiguration", "GetLocalListVersion", "ClearChargingProfile", "GetCompositeSchedule",
          "RemoteStopTransaction", "RemoteStartTransaction"}) {
        EXPECT_TRUE(v16::Handler::is_central_system_action(action)) << action;
        // The second check shows that these names belong to one side only; an entry added to both
        // tables would fail here.
        EXPECT_FALSE(v16::Handler::is_station_action(action)) << action;
    }
    // DataTransfer is among the refused names because it counts as a station action, as the next
    // list shows; the others are near misses, a genuine station action and the empty name.
    for (const char* action : {"reset", "Reset ", "DataTransfer", "Heartbeat", ""}) {
        EXPECT_FALSE(v16::Handler::is_central_system_action(action)) << action;
    }
    for (const char* action : {"Authorize", "BootNotification", "DataTransfer", "DiagnosticsStatusNotification",
                               "FirmwareStatusNotification", "Heartbeat", "MeterValues", "SecurityEventNotification",
                               "StartTransaction", "StatusNotification", "StopTransaction"}) {
        EXPECT_TRUE(v16::Handler::is_station_action(action)) << action;
    }
    EXPECT_FALSE(v16::Handler::is_station_action("heartbeat"));
    EXPECT_FALSE(v16::Handler::is_station_action("Heartbeat "));
}

}  // namespace
}  // namespace velkora::app
