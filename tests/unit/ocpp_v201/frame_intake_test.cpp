/*
 * Checks how the OCPP 2.0.1 handler takes in raw frames and which action names it accepts as
 * central-system commands. Frames go as text through sanitize_and_parse, which fills in what a
 * short answer lacks and yields nothing for what it can't complete. A default error code also
 * leaves a warning in the log.
 */
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "shared/logging/log.hpp"

#include <gtest/gtest.h>

namespace velkora::app {
namespace {

using shared::OcppFrame;
using Json = nlohmann::json;

struct SanitizeCase {
    const char* text;
    std::optional<OcppFrame> expected;
};

TEST(SanitizeAndParse, CompletesAnswersOnly) {
    // Type 3 is a result and 4 an error. A result without a payload, or with null, gets {}; an
    // error gets NotImplemented, an empty description and {} for whatever is absent. A short call
    // (type 2) is refused, as is an answer without a string id.
    const SanitizeCase cases[] = {
        {R"([3,"m1"])", OcppFrame::CallResult{"m1", Json::object()}},
        {R"([3,"m1",null])", OcppFrame::CallResult{"m1", Json::object()}},
        {R"([3,"m1",{"a":1}])", OcppFrame::CallResult{"m1", Json{{"a", 1}}}},
        {R"([4,"m1"])", OcppFrame::CallError{"m1", "NotImplemented", "", Json::object()}},
        {R"([4,"m1","GenericError"])", OcppFrame::CallError{"m1", "GenericError", "", Json::object()}},
        {R"([4,"m1","GenericError","x"])", OcppFrame::CallError{"m1", "GenericError", "x", Json::object()}},
        {R"([2,"m1","Heartbeat"])", std::nullopt},
        {R"([2,1,"Heartbeat",{}])", std::nullopt},
        {R"([2,"m1",5,{}])", std::nullopt},
        {R"([3])", std::nullopt},
        {R"([4])", std::nullopt},
        {R"([3,5])", std::nullopt},
        {R"([2.0,"m1",{}])", std::nullopt},
        {R"([-1,"m1",{}])", std::nullopt},
        {R"(["3","m1",{}])", std::nullopt},
        {R"({"a":1})", std::nullopt},
        {R"([])", std::nullopt},
        {R"(not json)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(v201::Handler::sanitize_and_parse(c.text), c.expected) << c.text;
}

TEST(SanitizeAndParse, WarnsWithTheIdAsJsonWhenTheErrorCodeIsMissing) {
    log::Capture capture;
    ASSERT_TRUE(v201::Handler::sanitize_and_parse(R"([4,"m7"])"));
    EXPECT_TRUE(capture.contains(
        log::Level::warn, R"(V201 sanitizer: CallError missing errorCode for "m7", defaulting to NotImplemented)"));
    // A new capture is needed because the first already holds a sanitizer warning.
    log::Capture quiet;
    ASSERT_TRUE(v201::Handler::sanitize_and_parse(R"([4,"m7","Code"])"));
    EXPECT_FALSE(quiet.contains("sanitizer"));
}

TEST(CsmsToCsActions, ExactNamesOnly) {
    for (const char* action : {"RequestStopTransaction", "Reset", "GetBaseReport", "UpdateFirmware",
                               "CancelReservation", "SetNetworkProfile", "CostUpdated"}) {
        EXPECT_TRUE(v201::Handler::is_central_system_action(action)) << action;
    }
    // DataTransfer is refused although OCPP lets either side send it. Letter case and a trailing
    // space count too.
    for (const char* action : {"DataTransfer", "Heartbeat", "reset", "Reset ", "RemoteStopTransaction", ""}) {
        EXPECT_FALSE(v201::Handler::is_central_system_action(action)) << action;
    }
}

}  // namespace
}  // namespace velkora::app
