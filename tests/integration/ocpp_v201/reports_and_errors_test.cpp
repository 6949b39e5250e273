/*
 * Feeds OCPP 2.0.1 station messages through the V201Test fixture and checks four results: the
 * answer frame, the stored device report, the published events and the captured log lines. Tests
 * pick their entry by how much of the frame they need: result() yields the answer's payload,
 * call() the whole answer array, and send_text() takes raw text and may yield nothing. Log checks
 * depend on a log::Capture being created before the message is sent. Accepted reports, events and
 * notifications come first, then answer schemas, refused calls and malformed frames.
 */
#include "v201_fixture.hpp"

#include "application/charging/services/device_report.hpp"
#include "shared/ocpp/v201/messages.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::testing {
namespace {

// Builds the payload of one NotifyReport part. The request id is fixed at 42, so successive parts
// belong to one report. Variable names join the part number and the index, so report_part(2,
// false, 1) holds just "Power20", and a test can tell from the name which part a variable came
// from.
Json report_part(int seq_no, bool tbc, int variables) {
    Json data = Json::array();
    for (int i = 0; i < variables; ++i) {
        data.push_back(
            {{"component", {{"name", "EVSE"}, {"evse", {{"id", 1}}}}},
             {"variable", {{"name", "Power" + std::to_string(seq_no) + std::to_string(i)}}},
             {"variableAttribute", Json::array({{{"value", "22000"}, {"mutability", "ReadOnly"}}})},
             {"variableCharacteristics", {{"dataType", "decimal"}, {"unit", "W"}, {"supportsMonitoring", true}}}});
    }
    Json part = {{"requestId", 42}, {"generatedAt", "2025-03-01T10:00:00Z"}, {"seqNo", seq_no}, {"tbc", tbc}};
    // With no variables the key is left out instead of being sent as an empty array, which lets a
    // test send a part without any report data.
    if (variables > 0) part["reportData"] = data;
    return part;
}

TEST_F(V201Test, ThreePartNotifyReportIsAssembled) {
    log::Capture capture;
    EXPECT_EQ(result("NotifyReport", report_part(0, true, 2)), Json::object());
    EXPECT_EQ(result("NotifyReport", report_part(1, true, 0)), Json::object());
    // Read between parts: a report whose last part had tbc set can already be fetched, but is
    // marked as in progress.
    auto pending = services_.device_reports->get_report(kStation, 42);
    ASSERT_TRUE(pending);
    EXPECT_TRUE(pending->in_progress);
    // tbc is false here, and that closes the report. The request id is the same as before, so the
    // later lookup finds the finished version.
    EXPECT_EQ(result("NotifyReport", report_part(2, false, 1)), Json::object());

    auto report = services_.device_reports->get_report(kStation, 42);
    ASSERT_TRUE(report);
    // The part without data counts too: parts 0, 1 and 2 make three. The variable count is also 3,
    // but from 2 + 0 + 1.
    EXPECT_EQ(report->parts_received, 3);
    EXPECT_FALSE(report->in_progress);
    EXPECT_TRUE(report->completed_at);
    ASSERT_EQ(report->variables.size(), 3u);
    // Variables keep the order of arrival: Power00 and Power01 from part 0, nothing from part 1,
    // then Power20 at index 2.
    EXPECT_EQ(report->variables[0].variable, "Power00");
    EXPECT_EQ(report->variables[2].variable, "Power20");
    const auto& first = report->variables[0];
    EXPECT_EQ(first.evse_id, 1);
    // The component names EVSE 1 without a connector, so the connector stays unset rather than
    // becoming 0.
    EXPECT_EQ(first.connector_id, std::nullopt);
    // The payload says "decimal"; the stored report uses the capitalised spelling.
    EXPECT_EQ(first.data_type, "Decimal");
    EXPECT_EQ(first.unit, "W");
    ASSERT_EQ(first.attributes.size(), 1u);
    // The payload gives no attribute type, and the entry must come back with "Actual" filled in.
    // The parentheses around the braced value keep the macro from splitting it at its commas.
    EXPECT_EQ(first.attributes[0], (VariableAttributeEntry{"Actual", "22000", "ReadOnly"}));

    EXPECT_TRUE(capture.contains(log::Level::info, "V201 NotifyReport received (part 0, more coming)"));
    EXPECT_TRUE(capture.contains(log::Level::info, "V201 NotifyReport received (part 2, final)"));
    // Without this flag the loop would pass silently when no record carries the completion
    // message. The totals are looked up in line(), because the message itself is compared whole
    // and holds no numbers.
    bool complete_line = false;
    for (const auto& record : capture.records()) {
        if (record.message != "V201 NotifyReport complete — full report assembled") continue;
        complete_line = true;
        EXPECT_NE(record.line().find("total_parts=3"), std::string::npos) << record.line();
        EXPECT_NE(record.line().find("total_variables=3"), std::string::npos) << record.line();
    }
    EXPECT_TRUE(complete_line);
}

TEST_F(V201Test, NotifyEventPublishesEveryEventAsAnAlert) {
    Json event = {{"eventId", 7},
                  {"timestamp", "2025-03-01T09:00:00Z"},
                  {"trigger", "Alerting"},
                  {"actualValue", "Faulted"},
                  {"eventNotificationType", "HardWiredMonitor"},
                  {"component", {{"name", "Connector"}}},
                  {"variable", {{"name", "Problem"}}}};
    // A copy of the first event, so the two alerts can differ only in the id, the cleared flag and
    // the tech code.
    Json cleared = event;
    cleared["eventId"] = 8;
    cleared["cleared"] = true;
    cleared["techCode"] = "E42";
    log::Capture capture;
    EXPECT_EQ(
        result("NotifyEvent", {{"generatedAt", "2025-03-01T09:00:01Z"}, {"seqNo", 0}, {"eventData", {event, cleared}}}),
        Json::object());
    // The check for no events at the end of this test relies on this call having taken the two
    // alerts out of the recorded events.
    auto alerts = events_of<DeviceAlertEvent>();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].event_id, 7);
    EXPECT_EQ(alerts[0].trigger, "Alerting");
    EXPECT_EQ(alerts[0].event_notification_type, "HardWiredMonitor");
    // A missing cleared flag must stay unset and not turn into false; the second alert shows the
    // set case.
    EXPECT_EQ(alerts[0].cleared, std::nullopt);
    EXPECT_EQ(alerts[0].timestamp, *shared::parse_rfc3339("2025-03-01T09:00:00Z"));
    EXPECT_EQ(alerts[1].cleared, true);
    EXPECT_EQ(alerts[1].tech_code, "E42");
    EXPECT_TRUE(capture.contains(log::Level::info, "V201 NotifyEvent received (2 event(s))"));
    EXPECT_TRUE(capture.contains(log::Level::info, "V201 device event: Connector / Problem = Faulted"));
    int cleared_lines = 0;
    // The comparison binds tighter than +=, so a matching record adds 1 and others add 0. The
    // total must be 1, as just one of the two events is cleared.
    for (const auto& r : capture.records()) cleared_lines += r.message == "Event cleared";
    EXPECT_EQ(cleared_lines, 1);

    // One bad trigger refuses the whole call. The valid event beside it must not be published
    // either, so the events have to be checked before any alert goes out.
    cleared["trigger"] = "Sometimes";
    auto refused =
        call("NotifyEvent", {{"generatedAt", "2025-03-01T09:00:01Z"}, {"seqNo", 1}, {"eventData", {event, cleared}}});
    EXPECT_EQ(refused[2], "FormatViolation");
    EXPECT_TRUE(events().empty());
}

TEST_F(V201Test, MonitoringAndChargingProfileReportsAreLogged) {
    log::Capture capture;
    EXPECT_EQ(result("NotifyMonitoringReport",
                     {{"requestId", 3},
                      {"seqNo", 0},
                      {"generatedAt", "2025-03-01T09:00:00Z"},
                      {"monitor", Json::array({{{"component", {{"name", "EVSE"}}},
                                                {"variable", {{"name", "Power"}}},
                                                {"variableMonitoring", Json::array({{{"id", 5},
                                                                                     {"transaction", false},
                                                                                     {"value", 4000.5},
                                                                                     {"type", "UpperThreshold"},
                                                                                     {"severity", 2}}})}}})}}),
              Json::object());
    // The payload has no tbc member, and the part is still logged as final: an absent flag counts
    // as false.
    EXPECT_TRUE(capture.contains("V201 NotifyMonitoringReport received (part 0, final)"));
    EXPECT_TRUE(capture.contains("Monitoring data: EVSE / Power — 1 monitor(s)"));
    EXPECT_TRUE(capture.contains("  Monitor: id=5, type=UpperThreshold, value=4000.5, severity=2"));

    Json profile = {
        {"id", 9},
        {"stackLevel", 1},
        {"chargingProfilePurpose", "TxDefaultProfile"},
        {"chargingProfileKind", "Absolute"},
        {"chargingSchedule",
         Json::array({{{"id", 1},
                       {"chargingRateUnit", "W"},
                       {"chargingSchedulePeriod", Json::array({{{"startPeriod", 0}, {"limit", 11000.0}}})}}})}};
    // Json::array is spelled out around the single profile because bare braces around one value
    // can be read as that value itself instead of a list holding it.
    EXPECT_EQ(result("ReportChargingProfiles", {{"requestId", 4},
                                                {"chargingLimitSource", "CSO"},
                                                {"evseId", 1},
                                                {"chargingProfile", Json::array({profile})}}),
              Json::object());
    EXPECT_TRUE(capture.contains("V201 ReportChargingProfiles received (1 profile(s))"));
    EXPECT_TRUE(capture.contains("  Profile id=9, purpose=TxDefaultProfile, stack_level=1, schedules=1"));
}

// Every answer kind that occurs reads back with the official response schemas.
TEST_F(V201Test, AnswersFitTheResponseSchemas) {
    namespace msg = shared::ocpp::v201;
    // Generic because from_json gives a different result type for each message. The text after <<
    // is evaluated only when the expectation fails, so error() is not read from a successful
    // parse.
    const auto check = [](const char* what, const auto& parsed) {
        EXPECT_TRUE(parsed) << what << ": " << parsed.error();
    };
    check("Boot", msg::from_json<msg::BootNotificationResponse>(
                      result("BootNotification", {{"chargingStation", {{"vendorName", "V"}, {"model", "M"}}}})));
    check("Heartbeat", msg::from_json<msg::HeartbeatResponse>(result("Heartbeat", Json::object())));
    check("Authorize", msg::from_json<msg::AuthorizeResponse>(
                           result("Authorize", {{"idToken", {{"idToken", "T"}, {"type", "Central"}}}})));
    check("DataTransfer", msg::from_json<msg::DataTransferResponse>(result("DataTransfer", {{"vendorId", "v"}})));
    check("Status", msg::from_json<msg::StatusNotificationResponse>(
                        result("StatusNotification", {{"timestamp", "2025-03-01T10:00:00Z"},
                                                      {"connectorStatus", "Faulted"},
                                                      {"evseId", 1},
                                                      {"connectorId", 1}})));
    check("MeterValues",
          msg::from_json<msg::MeterValuesResponse>(result("MeterValues", {{"evseId", 1}, {"meterValue", energy(5)}})));
    check("Security",
          msg::from_json<msg::SecurityEventNotificationResponse>(result(
              "SecurityEventNotification", {{"type", "FirmwareUpdated"}, {"timestamp", "2025-03-01T10:00:00Z"}})));
    check("Firmware", msg::from_json<msg::FirmwareStatusNotificationResponse>(
                          result("FirmwareStatusNotification", {{"status", "Installed"}})));
    // Started is sent before Ended, so the second event follows a transaction that has already
    // been opened.
    check("Started",
          msg::from_json<msg::TransactionEventResponse>(result("TransactionEvent", transaction_event("Started"))));
    check("Ended",
          msg::from_json<msg::TransactionEventResponse>(result("TransactionEvent", transaction_event("Ended"))));
}

// One refused call: what is sent, the error code expected in the answer and a text that must
// appear in the log. Rows are filled by position, so reordering the members would mix up the two
// trailing strings without a compile error.
struct ErrorCase {
    std::string action;
    Json payload;
    std::string error_code;
    std::string log_line;
};

// Three kinds of refusal are told apart: an action name that is not known gives NotImplemented, an
// action meant for the opposite direction gives NotSupported, and a known action with an
// unreadable payload gives FormatViolation.
TEST_F(V201Test, RefusedCallsGetTheirCallErrorCodes) {
    // Names are matched exactly: "heartbeat" in lower case and "LogStatusNotification " with a
    // trailing space are unknown, although the exact spelling of the latter is acknowledged in
    // UnhandledNotificationsAreAcknowledged. Among the payload rows, an explicit null for the boot
    // reason is refused, while leaving the reason out is accepted, and an evseId of -1 is out of
    // range.
    const std::vector<ErrorCase> cases{
        {"StartTransaction", Json::object(), "NotImplemented", "Unknown OCPP 2.0.1 action"},
        {"heartbeat", Json::object(), "NotImplemented", "Unknown OCPP 2.0.1 action"},
        // Their answers need members we cannot give.
        {"NotifyEVChargingNeeds", Json::object(), "NotImplemented", "Unknown OCPP 2.0.1 action"},
        {"SignCertificate", Json::object(), "NotImplemented", "Unknown OCPP 2.0.1 action"},
        {"logStatusNotification", Json::object(), "NotImplemented", "Unknown OCPP 2.0.1 action"},
        {"LogStatusNotification ", Json::object(), "NotImplemented", "Unknown OCPP 2.0.1 action"},
        {"SetDisplayMessage", Json::object(), "NotSupported",
         "V201: Received CSMS→CS action from charging station (protocol error)"},
        {"RequestStopTransaction",
         {{"transactionId", "x"}},
         "NotSupported",
         "V201: Received CSMS→CS action from charging station (protocol error)"},
        {"TransactionEvent", {{"eventType", "Paused"}}, "FormatViolation", "V201: Failed to parse TransactionEvent"},
        {"TransactionEvent", transaction_event("Started", {{"timestamp", "yesterday"}}), "FormatViolation",
         "V201: Failed to parse TransactionEvent"},
        {"BootNotification",
         {{"chargingStation", {{"vendorName", "V"}, {"model", "M"}}}, {"reason", nullptr}},
         "FormatViolation",
         "V201: Failed to deserialize BootNotificationRequest"},
        {"StatusNotification",
         {{"timestamp", "2025-03-01T10:00:00Z"}, {"connectorStatus", "Occupied"}, {"evseId", -1}, {"connectorId", 1}},
         "FormatViolation",
         "V201: Failed to parse StatusNotification"},
        {"DataTransfer", Json::object(), "FormatViolation", "V201: Failed to parse DataTransfer"},
        {"FirmwareStatusNotification",
         {{"status", "Done"}},
         "FormatViolation",
         "V201: Failed to parse FirmwareStatusNotification"},
    };
    for (const auto& c : cases) {
        // A fresh capture per row. Several rows expect the same log text, so a shared capture
        // would let an earlier row satisfy a later one.
        log::Capture capture;
        auto answer = call(c.action, c.payload, "e-1");
        // An error answer has five elements: 4, the call id, the code, a description and the
        // details. The assertion stops the test before the indexed reads below touch an answer of
        // another shape.
        ASSERT_TRUE(answer.is_array() && answer.size() == 5) << c.action << ": " << answer.dump();
        EXPECT_EQ(answer[0], 4);
        EXPECT_EQ(answer[1], "e-1");
        EXPECT_EQ(answer[2], c.error_code) << c.action;
        // The wording of the description is left open; it just has to be a non-empty string. The
        // type is tested first because get would throw on another type.
        EXPECT_TRUE(answer[3].is_string() && !answer[3].get<std::string>().empty());
        EXPECT_EQ(answer[4], Json::object());
        EXPECT_TRUE(capture.contains(c.log_line)) << c.action;
    }
    // Checked once after the loop, so it covers the rows together: refused calls publish nothing,
    // and the refused BootNotification adds no charge point.
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(scalar("SELECT count(*) FROM charge_points"), "0");
}

// Station messages that we do not act on, but whose answer has no required member, are answered
// `{}` (still logged as unknown); other names keep their CALLERROR (RefusedCallsGetTheirCallErrorCodes).
TEST_F(V201Test, UnhandledNotificationsAreAcknowledged) {
    // The same payload goes out under each name, whether or not it suits the action, so the
    // acknowledgement cannot depend on its content.
    for (const char* action :
         {"LogStatusNotification", "ReservationStatusUpdate", "NotifyChargingLimit", "ClearedChargingLimit",
          "NotifyCustomerInformation", "NotifyDisplayMessages", "PublishFirmwareStatusNotification"}) {
        log::Capture capture;
        EXPECT_EQ(call(action, {{"status", "Uploaded"}}, "n-1"), (Json::array({3, "n-1", Json::object()}))) << action;
        // The station gets a normal answer, yet the log entry stays at error level.
        EXPECT_TRUE(capture.contains(log::Level::error, "Unknown OCPP 2.0.1 action")) << action;
    }
    EXPECT_TRUE(events().empty());
}

// Numbers beyond a double are unreadable values: the call is answered like any other unreadable
// payload. A frame nested beyond the codec's limit gets no answer, and the next one is served.
TEST_F(V201Test, HugeNumbersAndDeepFramesAreRefusedLikeOtherBadInput) {
    // Written as raw text because a double ends near 1.8e308 and could not carry these values into
    // a built payload. One frame overflows upwards in an id, the other downwards in a meter
    // sample. The call id remains readable, so the error can still carry "n-1".
    const std::string huge[] = {
        R"([2,"n-1","StatusNotification",{"timestamp":"2025-03-01T10:00:00Z","connectorStatus":"Occupied","evseId":1e999999,"connectorId":1}])",
        R"([2,"n-1","MeterValues",{"evseId":1,"meterValue":[{"timestamp":"2025-03-01T10:00:00Z","sampledValue":[{"value":-2E+400000}]}]}])",
    };
    for (const auto& frame : huge) {
        auto answer = send_text(frame);
        ASSERT_TRUE(answer) << frame;
        const auto j = Json::parse(*answer);
        EXPECT_EQ(j[0], 4) << *answer;
        EXPECT_EQ(j[1], "n-1");
        EXPECT_EQ(j[2], "FormatViolation") << *answer;
    }
    // The brackets are balanced, 25,000 opening and 25,000 closing, so the frame is well-formed
    // JSON and only its depth is the reason for refusing it.
    const std::string deep =
        R"([2,"x","Heartbeat",{"BasicAuthPassword":)" + std::string(25'000, '[') + std::string(25'000, ']') + "}]";
    EXPECT_FALSE(send_text(deep));
    EXPECT_EQ(call("Heartbeat", Json::object(), "hb-1")[1], "hb-1");
}

TEST_F(V201Test, AnswersCarryTheCallIdAndFillInAMissingBootReason) {
    auto heartbeat = call("Heartbeat", Json::object(), "hb-9");
    // A normal answer has three elements, an error has five. The size is asserted before the
    // payload at index 2 is read.
    ASSERT_EQ(heartbeat.size(), 3u);
    EXPECT_EQ(heartbeat[1], "hb-9");
    EXPECT_TRUE(shared::parse_rfc3339(heartbeat[2]["currentTime"].get<std::string>()));

    log::Capture capture;
    EXPECT_EQ(result("BootNotification", {{"chargingStation", {{"vendorName", "V"}, {"model", "M"}}}})["status"],
              "Accepted");
    bool reason_logged = false;
    // Message and reason must meet in the same record. The request above carries no reason, so
    // PowerUp can only have been filled in on the receiving side.
    for (const auto& r : capture.records()) {
        reason_logged |= r.message == "V201 BootNotification" && r.line().find("reason=PowerUp") != std::string::npos;
    }
    EXPECT_TRUE(reason_logged);

    // Whole payloads are compared here, so an extra member in the answer would fail the test as
    // well.
    EXPECT_EQ(result("DataTransfer", {{"vendorId", "anyone"}}), (Json{{"status", "Accepted"}}));
    EXPECT_EQ(result("Authorize", {{"idToken", {{"idToken", "NOBODY"}, {"type", "Central"}}}}),
              (Json{{"idTokenInfo", {{"status", "Invalid"}}}}));
    // Asking about an unknown token must not create a row for it.
    EXPECT_EQ(scalar("SELECT count(*) FROM id_tags"), "0");
}

TEST_F(V201Test, FramesThatAreNoCallAreNotAnswered) {
    log::Capture capture;
    // In order: text that is not JSON, an object instead of an array, an empty array, a message
    // type written as 2.0, a numeric call id, and a call without its payload. None gets even an
    // error frame.
    for (const char* text :
         {"not json", "{}", "[]", R"([2.0,"m",{}])", R"([2,1,"Heartbeat",{}])", R"([2,"m","Heartbeat"])"}) {
        EXPECT_EQ(send_text(text), std::nullopt) << text;
    }
    // The capture spans the whole loop, so this shows that at least one of the frames was logged
    // this way, not that each was.
    EXPECT_TRUE(capture.contains(log::Level::error, "V201 failed to parse OCPP message even after sanitization"));

    // An answer that lacks its payload is completed and still reaches the command sender.
    log::Capture completed;
    EXPECT_EQ(send_text(R"([3,"CS-unknown"])"), std::nullopt);
    EXPECT_TRUE(completed.contains(log::Level::info, "V201 fallback parser succeeded"));
    // No request with this id was sent, so the warning shows that the completed answer got past
    // parsing and was looked up among the requests.
    EXPECT_TRUE(completed.contains(log::Level::warn, "Response for unknown request"));
}

}  // namespace
}  // namespace velkora::app::testing
