// Every builder, through the dispatcher, against a fake station: the request it sends is valid
// for the action's schema (its own message reader accepts it) and a schema-valid answer gives a
// result.
#include "application/charging/commands/command_sender.hpp"
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/session/registry.hpp"
#include "shared/metrics/metrics.hpp"
#include "support/fake_station.hpp"
#include "support/run_async.hpp"

#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velkora::app {
namespace {

namespace asio = boost::asio;
namespace m16 = shared::ocpp::v16;
namespace m201 = shared::ocpp::v201;
using domain::OcppVersion;
using nlohmann::json;

using Validator = std::function<std::string(const json&)>;
// Gives a check that returns an empty string when the 1.6 reader for Request accepts the payload,
// and the reader's error text otherwise. Comparing the result with "" therefore prints the reason
// on failure.
template <typename Request>
Validator v16_request() {
    return [](const json& j) {
        auto r = m16::from_json<Request>(j);
        return r ? std::string() : r.error();
    };
}
// The same check with the 2.0.1 reader. The two cannot be swapped, as action names such as Reset
// exist in both versions with different request types.
template <typename Request>
Validator v201_request() {
    return [](const json& j) {
        auto r = m201::from_json<Request>(j);
        return r ? std::string() : r.error();
    };
}

// One command in one version: how to call it, what must reach the station, and what the station
// answers.
struct Case {
    // Doubles as the action label of the command counter; get_log is the one exception, handled
    // where the counter is read.
    const char* name;
    OcppVersion version;
    // The action name expected in the CALL, which can differ from the command: remote_start goes
    // out as RequestStartTransaction in 2.0.1.
    const char* action;
    // Gives true when the command produced a result, whatever the result says. A station that
    // answers "Rejected" or "NotFound" still counts as success here, because its answer could be
    // read.
    std::function<asio::awaitable<bool>(CommandDispatcher&, std::string)> run;
    Validator validate;
    // JSON text of the answer's payload alone; the tests parse it and hand it to the fake station.
    const char* answer;
};

// Held at namespace scope, like the profiles below, so the command lambdas can use it without
// capturing anything.
const UtcTime kWhen = shared::parse_rfc3339("2025-03-01T10:00:00Z").value();

// A plain coroutine function (not a capturing coroutine lambda, which g++ 12 mishandles).
template <typename F>
asio::awaitable<bool> run_command(F f, CommandDispatcher& d, std::string cp) {
    // The callable and the id are parameters taken by value, so they live in the coroutine frame
    // across the suspension. The dispatcher is only referenced and has to outlive the call.
    auto result = co_await f(d, std::move(cp));
    // Reports the command's own error text here, since the caller gets nothing more than a bool.
    if (!result) ADD_FAILURE() << result.error().message();
    co_return result.has_value();
}

// Dispatcher methods return different result types; this wraps a generic lambda so that all of
// them fit the one function type a table row holds.
template <typename F>
std::function<asio::awaitable<bool>(CommandDispatcher&, std::string)> cmd(F f) {
    // This lambda is not itself a coroutine: it copies f into run_command's frame and returns the
    // awaitable, so nothing depends on the lambda object once the command is suspended.
    return [f](CommandDispatcher& d, std::string cp) { return run_command(f, d, std::move(cp)); };
}

// The versions shape a profile differently: 1.6 has chargingProfileId and a single schedule
// object, while 2.0.1 below has id and an array of schedules, each with its own id. A profile in
// the wrong shape would not fit its version's reader.
const json kProfile16 =
    json::parse(R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile",
  "chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000.0}]}})");
const json kProfile201 = json::parse(R"({"id":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile",
  "chargingProfileKind":"Absolute","chargingSchedule":[{"id":1,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000.0}]}]})");

// One entry with every optional field and one with only a tag, so both ends of the mapping are
// exercised. For the second, the 1.6 payload is expected to carry no idTagInfo at all.
std::vector<LocalAuthEntry> entries() {
    return {{.id_tag = "A", .status = "Blocked", .expiry_date = "2030-01-01T00:00:00Z", .parent_id_tag = "P"},
            {.id_tag = "B", .status = std::nullopt, .expiry_date = std::nullopt, .parent_id_tag = std::nullopt}};
}

// RequestsFollowTheTextMappings picks rows by position, so their order is part of the contract: 0
// to 18 are 1.6 and 19 to 43 are 2.0.1. A row inserted in the middle shifts those indexes; one
// added at the end only changes the count checked below.
const std::vector<Case>& cases() {
    // Built once on first use and shared by the tests, so references into the table stay valid for
    // the whole run.
    static const std::vector<Case> table = {
        {"remote_start", OcppVersion::V16, "RemoteStartTransaction",
         cmd([](auto& d, auto cp) { return d.remote_start(cp, "TAG", 1); }),
         v16_request<m16::RemoteStartTransactionRequest>(), R"({"status":"Accepted"})"},
        {"remote_stop", OcppVersion::V16, "RemoteStopTransaction",
         cmd([](auto& d, auto cp) { return d.remote_stop(cp, 7); }), v16_request<m16::RemoteStopTransactionRequest>(),
         R"({"status":"Accepted"})"},
        {"reset", OcppVersion::V16, "Reset", cmd([](auto& d, auto cp) { return d.reset(cp, true); }),
         v16_request<m16::ResetRequest>(), R"({"status":"Accepted"})"},
        {"change_availability", OcppVersion::V16, "ChangeAvailability",
         cmd([](auto& d, auto cp) { return d.change_availability(cp, 0, true); }),
         v16_request<m16::ChangeAvailabilityRequest>(), R"({"status":"Scheduled"})"},
        {"get_configuration", OcppVersion::V16, "GetConfiguration",
         cmd([](auto& d, auto cp) { return d.get_configuration(cp, std::vector<std::string>{"HeartbeatInterval"}); }),
         v16_request<m16::GetConfigurationRequest>(),
         R"({"configurationKey":[{"key":"HeartbeatInterval","readonly":false,"value":"60"}]})"},
        {"change_configuration", OcppVersion::V16, "ChangeConfiguration",
         cmd([](auto& d, auto cp) { return d.change_configuration(cp, "K", "V"); }),
         v16_request<m16::ChangeConfigurationRequest>(), R"({"status":"RebootRequired"})"},
        {"clear_cache", OcppVersion::V16, "ClearCache", cmd([](auto& d, auto cp) { return d.clear_cache(cp); }),
         v16_request<m16::ClearCacheRequest>(), R"({"status":"Accepted"})"},
        {"data_transfer", OcppVersion::V16, "DataTransfer",
         cmd([](auto& d, auto cp) { return d.data_transfer(cp, "vendor", "msg", "data"); }),
         v16_request<m16::DataTransferRequest>(), R"({"status":"Accepted","data":"x"})"},
        {"get_local_list_version", OcppVersion::V16, "GetLocalListVersion",
         cmd([](auto& d, auto cp) { return d.get_local_list_version(cp); }),
         v16_request<m16::GetLocalListVersionRequest>(), R"({"listVersion":3})"},
        {"send_local_list", OcppVersion::V16, "SendLocalList",
         cmd([](auto& d, auto cp) { return d.send_local_list(cp, 2, "differential", entries()); }),
         v16_request<m16::SendLocalListRequest>(), R"({"status":"Accepted"})"},
        {"trigger_message", OcppVersion::V16, "TriggerMessage",
         cmd([](auto& d, auto cp) { return d.trigger_message(cp, RequestedMessage::StatusNotification, 1); }),
         v16_request<m16::TriggerMessageRequest>(), R"({"status":"Accepted"})"},
        {"unlock_connector", OcppVersion::V16, "UnlockConnector",
         cmd([](auto& d, auto cp) { return d.unlock_connector(cp, 1); }), v16_request<m16::UnlockConnectorRequest>(),
         R"({"status":"Unlocked"})"},
        {"clear_charging_profile", OcppVersion::V16, "ClearChargingProfile", cmd([](auto& d, auto cp) {
             // All four filters are set here, while the 2.0.1 row leaves out the connector and the
             // stack level, so both full and partial criteria are covered.
             return d.clear_charging_profile(
                 cp, {.profile_id = 1, .connector_or_evse_id = 1, .purpose = "TxProfile", .stack_level = 0});
         }),
         v16_request<m16::ClearChargingProfileRequest>(), R"({"status":"Accepted"})"},
        {"set_charging_profile", OcppVersion::V16, "SetChargingProfile",
         cmd([](auto& d, auto cp) { return d.set_charging_profile(cp, 1, kProfile16); }),
         v16_request<m16::SetChargingProfileRequest>(), R"({"status":"Accepted"})"},
        {"get_composite_schedule", OcppVersion::V16, "GetCompositeSchedule",
         cmd([](auto& d, auto cp) { return d.get_composite_schedule(cp, 1, 3600, "a"); }),
         v16_request<m16::GetCompositeScheduleRequest>(),
         R"({"status":"Accepted","connectorId":1,"scheduleStart":"2025-03-01T10:00:00Z"})"},
        {"reserve_now", OcppVersion::V16, "ReserveNow", cmd([](auto& d, auto cp) {
             // Connector 0 addresses the station as a whole in 1.6, so this reservation is not
             // tied to one connector. The 2.0.1 row reserves on 1 instead.
             return d.reserve_now(
                 cp,
                 {.reservation_id = 4, .connector_id = 0, .id_tag = "TAG", .parent_id_tag = "P", .expiry_date = kWhen});
         }),
         v16_request<m16::ReserveNowRequest>(), R"({"status":"Accepted"})"},
        {"cancel_reservation", OcppVersion::V16, "CancelReservation",
         cmd([](auto& d, auto cp) { return d.cancel_reservation(cp, 4); }),
         v16_request<m16::CancelReservationRequest>(), R"({"status":"Accepted"})"},
        {"update_firmware", OcppVersion::V16, "UpdateFirmware", cmd([](auto& d, auto cp) {
             // One optional field is set and the other is empty, and the request must be valid
             // with just the one. The answer is an empty object because the 1.6 response has no
             // members.
             return d.update_firmware(
                 cp, {.location = "ftp://fw", .retrieve_date = kWhen, .retries = 2, .retry_interval = std::nullopt});
         }),
         v16_request<m16::UpdateFirmwareRequest>(), R"({})"},
        {"get_diagnostics", OcppVersion::V16, "GetDiagnostics",
         cmd([](auto& d, auto cp) { return d.get_diagnostics(cp, {.location = "ftp://logs", .start_time = kWhen}); }),
         v16_request<m16::GetDiagnosticsRequest>(), R"({"fileName":"diag.zip"})"},

        {"remote_start", OcppVersion::V201, "RequestStartTransaction",
         cmd([](auto& d, auto cp) { return d.remote_start(cp, "TAG", 1); }),
         v201_request<m201::RequestStartTransactionRequest>(), R"({"status":"Accepted"})"},
        {"remote_stop", OcppVersion::V201, "RequestStopTransaction",
         cmd([](auto& d, auto cp) { return d.remote_stop(cp, 7); }),
         v201_request<m201::RequestStopTransactionRequest>(), R"({"status":"Accepted"})"},
        {"reset", OcppVersion::V201, "Reset", cmd([](auto& d, auto cp) { return d.reset(cp, false); }),
         v201_request<m201::ResetRequest>(), R"({"status":"Scheduled"})"},
        {"change_availability", OcppVersion::V201, "ChangeAvailability",
         cmd([](auto& d, auto cp) { return d.change_availability(cp, 2, false); }),
         v201_request<m201::ChangeAvailabilityRequest>(), R"({"status":"Accepted"})"},
        {"get_variables", OcppVersion::V201, "GetVariables", cmd([](auto& d, auto cp) {
             // Each pair is a component and one of its variables.
             return d.get_variables(cp, {{"OCPPCommCtrlr", "HeartbeatInterval"}});
         }),
         v201_request<m201::GetVariablesRequest>(),
         R"({"getVariableResult":[{"attributeStatus":"Accepted","attributeValue":"60","component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"}}]})"},
        {"set_variables", OcppVersion::V201, "SetVariables", cmd([](auto& d, auto cp) {
             // Same order as in get_variables, with the new value as third element; it is passed
             // as text even though it is a number.
             return d.set_variables(cp, {{"OCPPCommCtrlr", "HeartbeatInterval", "30"}});
         }),
         v201_request<m201::SetVariablesRequest>(),
         R"({"setVariableResult":[{"attributeStatus":"Accepted","component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"}}]})"},
        {"clear_cache", OcppVersion::V201, "ClearCache", cmd([](auto& d, auto cp) { return d.clear_cache(cp); }),
         v201_request<m201::ClearCacheRequest>(), R"({"status":"Accepted"})"},
        {"data_transfer", OcppVersion::V201, "DataTransfer",
         cmd([](auto& d, auto cp) { return d.data_transfer(cp, "vendor", std::nullopt, "data"); }),
         v201_request<m201::DataTransferRequest>(), R"({"status":"Accepted","data":{"k":1}})"},
        {"get_local_list_version", OcppVersion::V201, "GetLocalListVersion",
         cmd([](auto& d, auto cp) { return d.get_local_list_version(cp); }),
         v201_request<m201::GetLocalListVersionRequest>(), R"({"versionNumber":3})"},
        {"send_local_list", OcppVersion::V201, "SendLocalList",
         cmd([](auto& d, auto cp) { return d.send_local_list(cp, 2, "Full", entries()); }),
         v201_request<m201::SendLocalListRequest>(), R"({"status":"Accepted"})"},
        {"trigger_message", OcppVersion::V201, "TriggerMessage", cmd([](auto& d, auto cp) {
             // 2.0.1 has no trigger of this name. The request has to ask for
             // LogStatusNotification, which the mapping test checks on this very row.
             return d.trigger_message(cp, RequestedMessage::DiagnosticsStatusNotification, 1);
         }),
         v201_request<m201::TriggerMessageRequest>(), R"({"status":"Accepted"})"},
        {"unlock_connector", OcppVersion::V201, "UnlockConnector",
         cmd([](auto& d, auto cp) { return d.unlock_connector(cp, 2); }), v201_request<m201::UnlockConnectorRequest>(),
         R"({"status":"Unlocked"})"},
        {"clear_charging_profile", OcppVersion::V201, "ClearChargingProfile", cmd([](auto& d, auto cp) {
             // Uses the 1.6 name of the purpose on a 2.0.1 station on purpose: the builder must
             // translate it to ChargingStationMaxProfile or the schema's reader would not accept
             // it.
             return d.clear_charging_profile(cp, {.profile_id = 1, .purpose = "ChargePointMaxProfile"});
         }),
         v201_request<m201::ClearChargingProfileRequest>(), R"({"status":"Accepted"})"},
        {"set_charging_profile", OcppVersion::V201, "SetChargingProfile",
         cmd([](auto& d, auto cp) { return d.set_charging_profile(cp, 1, kProfile201); }),
         v201_request<m201::SetChargingProfileRequest>(), R"({"status":"Accepted"})"},
        {"get_composite_schedule", OcppVersion::V201, "GetCompositeSchedule",
         cmd([](auto& d, auto cp) { return d.get_composite_schedule(cp, 1, 3600, "kW"); }),
         v201_request<m201::GetCompositeScheduleRequest>(), R"({"status":"Rejected"})"},
        {"reserve_now", OcppVersion::V201, "ReserveNow", cmd([](auto& d, auto cp) {
             return d.reserve_now(
                 cp,
                 {.reservation_id = 4, .connector_id = 1, .id_tag = "TAG", .parent_id_tag = "P", .expiry_date = kWhen});
         }),
         v201_request<m201::ReserveNowRequest>(), R"({"status":"Accepted"})"},
        {"cancel_reservation", OcppVersion::V201, "CancelReservation",
         cmd([](auto& d, auto cp) { return d.cancel_reservation(cp, 4); }),
         v201_request<m201::CancelReservationRequest>(), R"({"status":"Accepted"})"},
        {"update_firmware", OcppVersion::V201, "UpdateFirmware",
         cmd([](auto& d, auto cp) { return d.update_firmware(cp, {.location = "ftp://fw", .retrieve_date = kWhen}); }),
         v201_request<m201::UpdateFirmwareRequest>(), R"({"status":"Accepted"})"},
        {"get_log", OcppVersion::V201, "GetLog", cmd([](auto& d, auto cp) {
             // There is no separate log command in the dispatcher: get_diagnostics becomes GetLog
             // for a 2.0.1 station. Only a stop time is given here and only a start time in the
             // 1.6 row, so each bound is tried alone.
             return d.get_diagnostics(cp, {.location = "ftp://logs", .stop_time = kWhen, .log_type = "SecurityLog"});
         }),
         v201_request<m201::GetLogRequest>(), R"({"status":"Accepted","filename":"log.zip"})"},
        {"get_base_report", OcppVersion::V201, "GetBaseReport",
         cmd([](auto& d, auto cp) { return d.get_base_report(cp, 9, "summaryinventory"); }),
         v201_request<m201::GetBaseReportRequest>(), R"({"status":"Accepted"})"},
        {"set_variable_monitoring", OcppVersion::V201, "SetVariableMonitoring", cmd([](auto& d, auto cp) {
             // With no id given, the member is left out of the payload. The transaction flag is
             // true here, which is what makes it appear in the payload expected further down.
             return d.set_variable_monitoring(cp, {{.component = "EVSE",
                                                    .variable = "Power",
                                                    .monitor_type = "Delta",
                                                    .id = std::nullopt,
                                                    .value = 2.5,
                                                    .transaction = true,
                                                    .severity = 3}});
         }),
         v201_request<m201::SetVariableMonitoringRequest>(),
         R"({"setMonitoringResult":[{"status":"Accepted","type":"Delta","severity":3,"id":5,"component":{"name":"EVSE"},"variable":{"name":"Power"}}]})"},
        {"set_monitoring_base", OcppVersion::V201, "SetMonitoringBase",
         cmd([](auto& d, auto cp) { return d.set_monitoring_base(cp, "FactoryDefault"); }),
         v201_request<m201::SetMonitoringBaseRequest>(), R"({"status":"Accepted"})"},
        {"clear_variable_monitoring", OcppVersion::V201, "ClearVariableMonitoring", cmd([](auto& d, auto cp) {
             // The answer accepts id 5 and does not find id 6. The command must still succeed,
             // because a refusal of one item is part of the result and not an error of the
             // exchange.
             return d.clear_variable_monitoring(cp, {5, 6});
         }),
         v201_request<m201::ClearVariableMonitoringRequest>(),
         R"({"clearMonitoringResult":[{"status":"Accepted","id":5},{"status":"NotFound","id":6}]})"},
        {"get_charging_profiles", OcppVersion::V201, "GetChargingProfiles", cmd([](auto& d, auto cp) {
             // Filters by EVSE, purpose and a list of profile ids at once; the stack level stays
             // unset.
             return d.get_charging_profiles(
                 cp, 3, {.evse_id = 1, .purpose = "TxProfile", .profile_ids = std::vector<std::int32_t>{1}});
         }),
         v201_request<m201::GetChargingProfilesRequest>(), R"({"status":"Accepted"})"},
        {"get_transaction_status", OcppVersion::V201, "GetTransactionStatus",
         cmd([](auto& d, auto cp) { return d.get_transaction_status(cp, std::nullopt); }),
         v201_request<m201::GetTransactionStatusRequest>(), R"({"messagesInQueue":false})"},
    };
    return table;
}

// The objects a command passes through, made anew for each exchange so that the counters start
// from zero. Members are initialised in the order they are declared: the sender needs the
// registry, and the dispatcher needs all three others, so it has to stay last.
struct Harness {
    std::shared_ptr<SessionRegistry> registry = SessionRegistry::shared();
    // The timeout only matters when something goes wrong, as the fake station answers at once. A
    // test that waits for it has lost its answer.
    std::shared_ptr<CommandSender> sender =
        create_command_sender(registry, CommandSender::Settings{.response_timeout = std::chrono::seconds(30)});
    shared::metrics::Registry metrics;
    CommandDispatcher dispatcher{sender, registry, metrics};
};

// Sends `c` to a station of its version that answers with `answer`; gives the CALLs it saw.
std::vector<shared::OcppFrame::Call> exchange(Harness& h, const Case& c, const json& answer, bool expect_success) {
    // Declared outside the coroutine because the station, and its record of calls, is gone once
    // the coroutine ends.
    std::vector<shared::OcppFrame::Call> calls;
    test::run_async([&](asio::io_context& io) -> asio::awaitable<void> {
        // Stands in for a connected charge point: the dispatcher finds "CP" and its version only
        // while such a station exists.
        test::FakeStation station(*h.registry, *h.sender, "CP", c.version);
        // Serving has to be started before the command is awaited, since the command suspends
        // until its answer comes. The handler ignores the call and gives the same answer to
        // whatever arrives.
        asio::co_spawn(io, station.serve([&](const auto&) -> test::Reply { return answer; }), asio::detached);
        const bool ok = co_await c.run(h.dispatcher, "CP");
        EXPECT_EQ(ok, expect_success) << c.name;
        // Copied out while the station is still alive, and after the command has finished, so the
        // list is complete.
        calls = station.calls();
        station.disconnect();
    });
    return calls;
}

TEST(Builders, EveryRequestIsValidForItsSchemaAndTheAnswerIsRead) {
    // Guards against a row being lost or added unnoticed: 19 rows for 1.6 and 25 for 2.0.1. A new
    // command has to raise this number.
    EXPECT_EQ(cases().size(), 44u);
    for (const auto& c : cases()) {
        SCOPED_TRACE(std::string(c.name) + (c.version == OcppVersion::V16 ? " v1.6" : " v2.0.1"));
        Harness h;
        // Also covers answers that refuse or postpone, such as "Rejected" or "Scheduled": they are
        // valid answers, so the command is expected to succeed.
        auto calls = exchange(h, c, json::parse(c.answer), true);
        // Exactly one CALL per command, with no retry or extra request. It must be an assertion
        // because the lines below index the first element.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].action, c.action);
        // An empty string means the version's own reader took the payload; otherwise the failure
        // shows its error beside the payload.
        EXPECT_EQ(c.validate(calls[0].payload), "") << calls[0].payload.dump();
        // The counter is labelled with the dispatcher's command, not the action on the wire, so
        // the get_log row is counted as get_diagnostics. Wrapping the literal in std::string makes
        // this compare the text and not two pointers.
        EXPECT_EQ(h.metrics.counter_value("ocpp_commands_total",
                                          {{"action", c.name == std::string("get_log") ? "get_diagnostics" : c.name}}),
                  1.0);
    }
}

// The station's answer to ClearCache is an empty object, so the required status is missing. The
// exchange itself works, and only reading the answer fails.
TEST(Builders, AnAnswerMissingARequiredMemberIsAnInvalidResponse) {
    Harness h;
    // The outer optional tells a command that never finished from one that finished with an error.
    std::optional<CommandResult<std::string>> result;
    test::run_async([&](asio::io_context& io) -> asio::awaitable<void> {
        test::FakeStation station(*h.registry, *h.sender, "CP", OcppVersion::V16);
        asio::co_spawn(io, station.serve([](const auto&) -> test::Reply { return json::object(); }), asio::detached);
        result = co_await h.dispatcher.clear_cache("CP");
        station.disconnect();
    });
    ASSERT_TRUE(result && !result->has_value());
    // Only the fixed prefixes are compared; the rest of the message is the reader's own wording.
    EXPECT_TRUE(result->error().message().starts_with("Invalid response: Failed to parse response: "))
        << result->error().message();
    // The command counts although its answer was unusable, because the request did go out.
    EXPECT_EQ(h.metrics.counter_value("ocpp_commands_total", {{"action", "clear_cache"}}), 1.0);
}

// Checks the values that change on their way to the wire. Examples: the unit "a" becomes "A" and
// "kW" becomes "W"; "differential" becomes "Differential"; unlocking 2 on a 2.0.1 station means
// connector 1 of EVSE 2; the flag true makes a connector Inoperative and false makes it Operative.
TEST(Builders, RequestsFollowTheTextMappings) {
    struct Row {
        const char* name;
        // Zero-based, and tied to the order of that table: 3 is the 1.6 ChangeAvailability and 22
        // the 2.0.1 one.
        std::size_t index;
        const char* expected_payload;
    };
    // Indexes into cases(); payloads exactly as sent.
    const std::vector<Row> rows = {
        {"v16 change availability connector 0", 3, R"({"connectorId":0,"type":"Inoperative"})"},
        {"v16 local list", 9,
         R"({"listVersion":2,"localAuthorizationList":[{"idTag":"A","idTagInfo":{"expiryDate":"2030-01-01T00:00:00Z","parentIdTag":"P","status":"Blocked"}},{"idTag":"B"}],"updateType":"Differential"})"},
        {"v16 composite schedule unit a", 14, R"({"chargingRateUnit":"A","connectorId":1,"duration":3600})"},
        {"v201 change availability", 22, R"({"evse":{"id":2},"operationalStatus":"Operative"})"},
        {"v201 trigger diagnostics", 29, R"({"evse":{"id":1},"requestedMessage":"LogStatusNotification"})"},
        {"v201 unlock connector 2", 30, R"({"connectorId":1,"evseId":2})"},
        {"v201 clear profile ChargePointMaxProfile is the station maximum", 31,
         R"({"chargingProfileCriteria":{"chargingProfilePurpose":"ChargingStationMaxProfile"},"chargingProfileId":1})"},
        {"v201 composite unit kW", 33, R"({"chargingRateUnit":"W","duration":3600,"evseId":1})"},
        {"v201 base report lower case", 38, R"({"reportBase":"FullInventory","requestId":9})"},
        {"v201 monitoring", 39,
         R"({"setMonitoringData":[{"component":{"name":"EVSE"},"severity":3,"transaction":true,"type":"Delta","value":2.5,"variable":{"name":"Power"}}]})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        // A position past the end throws here instead of reading outside the table.
        const auto& c = cases().at(row.index);
        auto calls = exchange(h, c, json::parse(c.answer), true);
        ASSERT_EQ(calls.size(), 1u);
        // Compared as parsed JSON, so the order of the members does not matter. A member too many
        // or too few still fails, which is how an unset optional field is shown to be left out.
        EXPECT_EQ(calls[0].payload, json::parse(row.expected_payload));
    }
}

// The payload bytes where a double or a received text would not give the stated form: monitor
// values as the exact decimal the double holds, profile date-times in UTC from the typed value.
TEST(Builders, MonitorValuesAndProfileTimesGoOutInTheirExactForm) {
    // Differs from the rows above in that expected_payload is compared as text, character by
    // character, so member order and number format count too.
    struct Row {
        const char* name;
        OcppVersion version;
        std::function<asio::awaitable<bool>(CommandDispatcher&, std::string)> run;
        const char* answer;
        const char* expected_payload;
    };
    // Leaves out id and transaction, and neither may then appear in the payload.
    auto monitor = [](double value) {
        return MonitorDescriptorDto{
            .component = "EVSE", .variable = "Power", .monitor_type = "Delta", .value = value, .severity = 1};
    };
    // The offsets are chosen so that the UTC form differs visibly: 06:00 at +02:00 is 04:00Z, and
    // 23:00 on 31 December at -01:00 is midnight on 1 January, in the next year. In 1.6 a whole
    // second goes out without a fraction, and .5 as .500.
    const json profile16 = json::parse(R"({"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile",
      "chargingProfileKind":"Absolute","validFrom":"2026-01-01T06:00:00+02:00","validTo":"2026-01-01T06:00:00.5+02:00",
      "chargingSchedule":{"startSchedule":"2025-12-31T23:00:00-01:00","chargingRateUnit":"W",
      "chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}})");
    // In 2.0.1 the three fraction digits are always written, .000 included. The extra digit in
    // .1239 is cut off and not rounded, so .123 is sent and not .124.
    const json profile201 = json::parse(R"({"id":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile",
      "chargingProfileKind":"Absolute","validFrom":"2026-01-01T06:00:00+02:00","validTo":"2026-01-01T06:00:00.1239+02:00",
      "chargingSchedule":[{"id":1,"startSchedule":"2025-12-31T23:00:00-01:00","chargingRateUnit":"W",
      "chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}]})");
    // Long payloads are split over adjacent raw strings, which the language joins without a
    // separator, so each piece must end exactly where the next begins.
    const std::vector<Row> rows = {
        {"v201 monitor values", OcppVersion::V201,
         cmd([&](auto& d, auto cp) {
             std::vector<MonitorDescriptorDto> monitors;
             // 0.1 shows the decimal the double really holds, cut at 28 places. Whole numbers lose
             // their fraction, so 5.0 is sent as 5. What the form cannot hold becomes 0: 2 to the
             // power 96, infinity, NaN and 1e-30, while 7.9e28, just under that limit, goes out in
             // full. Negative zero loses its sign.
             for (double v : {0.1, 2.5, 5.0, -0.1, 12.3, 79228162514264337593543950336.0, 7.9e28,
                              std::numeric_limits<double>::infinity(), std::nan(""), 1e-30, -0.0})
                 monitors.push_back(monitor(v));
             // Eleven monitors go out but the answer holds a single result, and the command must
             // still succeed.
             return d.set_variable_monitoring(cp, std::move(monitors));
         }),
         R"({"setMonitoringResult":[{"status":"Accepted","type":"Delta","severity":1,"id":5,"component":{"name":"EVSE"},"variable":{"name":"Power"}}]})",
         R"({"setMonitoringData":[)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":0.1000000000000000055511151231,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":2.5,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":5,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":-0.1000000000000000055511151231,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":12.300000000000000710542735760,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":0,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":78999999999999996926548246528,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":0,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":0,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":0,"variable":{"name":"Power"}},)"
         R"({"component":{"name":"EVSE"},"severity":1,"type":"Delta","value":0,"variable":{"name":"Power"}}]})"},
        {"v16 profile times", OcppVersion::V16, cmd([&](auto& d, auto cp) { return d.set_charging_profile(cp, 1, profile16); }),
         R"({"status":"Accepted"})",
         R"({"connectorId":1,"csChargingProfiles":{"chargingProfileId":1,"chargingProfileKind":"Absolute",)"
         R"("chargingProfilePurpose":"TxDefaultProfile","chargingSchedule":{"chargingRateUnit":"W",)"
         R"("chargingSchedulePeriod":[{"limit":11000.0,"startPeriod":0}],"startSchedule":"2026-01-01T00:00:00Z"},)"
         R"("stackLevel":0,"validFrom":"2026-01-01T04:00:00Z","validTo":"2026-01-01T04:00:00.500Z"}})"},
        {"v201 profile times", OcppVersion::V201,
         cmd([&](auto& d, auto cp) { return d.set_charging_profile(cp, 1, profile201); }), R"({"status":"Accepted"})",
         R"({"chargingProfile":{"chargingProfileKind":"Absolute","chargingProfilePurpose":"TxDefaultProfile",)"
         R"("chargingSchedule":[{"chargingRateUnit":"W","chargingSchedulePeriod":[{"limit":11000.0,"startPeriod":0}],)"
         R"("id":1,"startSchedule":"2026-01-01T00:00:00.000Z"}],"id":1,"stackLevel":0,)"
         R"("validFrom":"2026-01-01T04:00:00.000Z","validTo":"2026-01-01T04:00:00.123Z"},"evseId":1})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Harness h;
        // Holds the raw frames. Parsing them would turn the decimals back into doubles and hide
        // the very digits this test is about.
        std::vector<std::string> texts;
        test::run_async([&](asio::io_context& io) -> asio::awaitable<void> {
            test::FakeStation station(*h.registry, *h.sender, "CP", row.version);
            // Lives in the coroutine frame, because the handler below refers to it for as long as
            // the station serves.
            const json answer = json::parse(row.answer);
            asio::co_spawn(io, station.serve([&](const auto&) -> test::Reply { return answer; }), asio::detached);
            EXPECT_TRUE(co_await row.run(h.dispatcher, "CP"));
            texts = station.call_texts();
            station.disconnect();
        });
        ASSERT_EQ(texts.size(), 1u);
        const std::string& text = texts[0];
        // A CALL frame is an array of type, id, action and payload, so the first brace opens the
        // payload, provided the id and the action contain none.
        const auto payload_at = text.find('{');
        ASSERT_NE(payload_at, std::string::npos) << text;
        // The closing bracket belongs to the frame, and the cut below relies on it being the last
        // character.
        ASSERT_TRUE(text.ends_with("]")) << text;
        // Takes everything from the first brace up to that bracket. For [2,"1","Reset",{"a":1}]
        // the brace is at 15 and the length is 23, which leaves 23 - 15 - 1 = 7 characters:
        // {"a":1}.
        EXPECT_EQ(text.substr(payload_at, text.size() - payload_at - 1), row.expected_payload);
    }
}

// A status keeps its meaning in the version it goes to; one the version lacks is a refusal.
TEST(Builders, LocalListStatusKeepsItsMeaningPerVersion) {
    // One received text with the status it must become in each version.
    struct Row {
        const char* text;
        m16::AuthorizationStatus v16;
        m201::AuthorizationStatusEnum v201;
    };
    // Case and underscores make no difference: "concurrent_tx" and "ConcurrentTx" agree. Lack of
    // credit exists only in 2.0.1, as NoCredit; 1.6 gets Invalid, so the tag stays refused. An
    // unknown text also becomes Invalid and never Accepted.
    const Row rows[] = {
        {"accepted", m16::AuthorizationStatus::Accepted, m201::AuthorizationStatusEnum::Accepted},
        {"BLOCKED", m16::AuthorizationStatus::Blocked, m201::AuthorizationStatusEnum::Blocked},
        {"EXPIRED", m16::AuthorizationStatus::Expired, m201::AuthorizationStatusEnum::Expired},
        {"Invalid", m16::AuthorizationStatus::Invalid, m201::AuthorizationStatusEnum::Invalid},
        {"ConcurrentTx", m16::AuthorizationStatus::ConcurrentTx, m201::AuthorizationStatusEnum::ConcurrentTx},
        {"concurrent_tx", m16::AuthorizationStatus::ConcurrentTx, m201::AuthorizationStatusEnum::ConcurrentTx},
        {"no_allowed_credit", m16::AuthorizationStatus::Invalid, m201::AuthorizationStatusEnum::NoCredit},
        {"NoAllowedCredit", m16::AuthorizationStatus::Invalid, m201::AuthorizationStatusEnum::NoCredit},
        {"whatever", m16::AuthorizationStatus::Invalid, m201::AuthorizationStatusEnum::Invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(v16::local_list_status(row.text), row.v16);
        EXPECT_EQ(v201::local_list_status(row.text), row.v201);
    }
    // The mapping above turns any text into some status, so this separate check is what tells a
    // known text from an unknown one.
    EXPECT_TRUE(is_local_list_status("No_Allowed_Credit"));
    // Surrounding spaces are not trimmed.
    EXPECT_FALSE(is_local_list_status(" accepted"));
    // NoCredit is the name used on the wire in 2.0.1, not one of the texts taken as input.
    EXPECT_FALSE(is_local_list_status("nocredit"));
    // An expiry date that cannot be parsed is dropped and the entry is still built. The status is
    // set here so that id_tag_info exists and can be dereferenced.
    EXPECT_FALSE(v16::authorization_data({.id_tag = "X", .status = "Accepted", .expiry_date = "tomorrow"})
                     .id_tag_info->expiry_date.has_value());
}

TEST(Builders, ProfilePurposeNamesPerVersion) {
    EXPECT_EQ(v16::clear_profile_purpose("ChargePointMaxProfile"), m16::ChargingProfilePurpose::ChargePointMaxProfile);
    EXPECT_EQ(v16::clear_profile_purpose("ChargingStationMaxProfile"),
              m16::ChargingProfilePurpose::ChargePointMaxProfile);
    // 1.6 has no such purpose, so the result is empty and no near match is substituted.
    EXPECT_EQ(v16::clear_profile_purpose("ChargingStationExternalConstraints"), std::nullopt);
    EXPECT_EQ(v201::profile_purpose("ChargePointMaxProfile"), m201::ChargingProfilePurposeEnum::ChargingStationMaxProfile);
    EXPECT_EQ(v201::profile_purpose("ChargingStationExternalConstraints"),
              m201::ChargingProfilePurposeEnum::ChargingStationExternalConstraints);
    EXPECT_EQ(v201::profile_purpose("TxProfile"), m201::ChargingProfilePurposeEnum::TxProfile);
    EXPECT_TRUE(is_profile_purpose("ChargePointMaxProfile"));
    // Unlike the local list statuses, purpose names must match in case.
    EXPECT_FALSE(is_profile_purpose("txprofile"));
}

// GetConfiguration exists only in 1.6. For a 2.0.1 station the dispatcher must refuse by itself
// and name the command to use instead.
TEST(Dispatcher, UnsupportedCommandIsCountedButNotSent) {
    Harness h;
    std::optional<CommandResult<ConfigurationResult>> result;
    // Starts at a value the station could not report, so the 0 checked below must really have been
    // read from it.
    std::size_t sent = 99;
    test::run_async([&](asio::io_context&) -> asio::awaitable<void> {
        // The station is connected but does not serve, since no request is expected to arrive.
        test::FakeStation station(*h.registry, *h.sender, "CP", OcppVersion::V201);
        result = co_await h.dispatcher.get_configuration("CP", std::nullopt);
        sent = station.calls().size();
        station.disconnect();
    });
    ASSERT_TRUE(result && !result->has_value());
    EXPECT_EQ(result->error().message(),
              "Unsupported version: GetConfiguration is not available in OCPP 2.0.1. Use GetVariables instead.");
    EXPECT_EQ(sent, 0u);
    // Counted although nothing was sent, because the station and its version were known.
    EXPECT_EQ(h.metrics.counter_value("ocpp_commands_total", {{"action", "get_configuration"}}), 1.0);
}

TEST(Dispatcher, NoSessionIsNotConnectedAndNotCounted) {
    Harness h;
    std::optional<CommandResult<std::string>> result;
    // No station is created, so the registry has neither a session nor a version for this id, and
    // the dispatcher cannot choose a builder.
    test::run_async(
        [&](asio::io_context&) -> asio::awaitable<void> { result = co_await h.dispatcher.reset("CP7", true); });
    ASSERT_TRUE(result && !result->has_value());
    EXPECT_EQ(result->error().message(),
              "Charge point not connected: Charge point 'CP7' is not connected or version unknown");
    // A command without a session leaves the counter alone, in contrast to the unsupported one
    // above.
    EXPECT_EQ(h.metrics.counter_value("ocpp_commands_total", {{"action", "reset"}}), 0.0);
}

// The caller supplies the profile as raw JSON, so the dispatcher has to read it in the form of the
// station's version before it can build a request.
TEST(Dispatcher, ProfileThatDoesNotFitIsRefusedBeforeSending) {
    Harness h;
    std::optional<CommandResult<SetChargingProfileResult>> result;
    test::run_async([&](asio::io_context&) -> asio::awaitable<void> {
        test::FakeStation station(*h.registry, *h.sender, "CP", OcppVersion::V16);
        // Only the stack level is present, and the other required members are missing. The station
        // does not serve, so a request that did go out would end without an answer and with a
        // different error.
        result = co_await h.dispatcher.set_charging_profile("CP", 1, json::parse(R"({"stackLevel":0})"));
        station.disconnect();
    });
    ASSERT_TRUE(result && !result->has_value());
    // The message names the version whose form was expected; the reader's own reason follows and
    // is not compared.
    EXPECT_TRUE(result->error().message().starts_with("Invalid response: Invalid v1.6 ChargingProfile JSON: "));
    // The profile is refused before the command is counted, whereas an unreadable answer is found
    // only after that.
    EXPECT_EQ(h.metrics.counter_value("ocpp_commands_total", {{"action", "set_charging_profile"}}), 0.0);
}

}  // namespace
}  // namespace velkora::app
