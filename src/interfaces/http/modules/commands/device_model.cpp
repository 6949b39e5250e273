// Configuration keys (1.6), device-model variables, base reports and variable monitoring (2.0.1).
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/services/device_report.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/handler_support.hpp"

#include <array>
#include <chrono>
#include <span>

namespace velkora::http::commands {

namespace {

// Length of the Unicode White_Space character that starts `text`, else 0.
std::size_t white_space_at(std::string_view text) {
    // Zero means no white space here, which also ends the trimming loops. The check has to come
    // first because the next line reads the first byte.
    if (text.empty()) return 0;
    // Bytes from 0x80 up, which start or continue UTF-8 sequences, would be negative where plain
    // char is signed.
    const auto c = static_cast<unsigned char>(text[0]);
    // The range 0x09 to 0x0d covers tab, line feed, vertical tab, form feed and carriage return,
    // each one byte long.
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    // The characters outside ASCII are compared as encoded byte sequences, so with UTF-8 literals
    // the first two take two bytes and the others three. Both lengths matter to
    // white_space_before, which looks back at most three bytes.
    static constexpr std::array<std::string_view, 18> kWide{
        "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
        "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f"};
    for (auto w : kWide) {
        // The length is in bytes, not characters, because the callers cut the string view by
        // bytes.
        if (text.starts_with(w)) return w.size();
    }
    // The ideographic space takes three bytes in UTF-8, so the result keeps to the same three-byte
    // limit as the table.
    if (text.starts_with("\u3000")) return 3;
    return 0;
}

// Finds the length of the white space that ends the text, by testing ever longer tails with
// white_space_at. For "a" followed by U+00A0 (bytes C2 A0), the one-byte tail A0 matches nothing
// and the two-byte tail C2 A0 gives 2.
std::size_t white_space_before(std::string_view text) {
    // Three bytes is the longest white space that white_space_at knows. The second bound keeps the
    // start of the tail from going below zero on short text and makes empty text return 0.
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        const auto tail = text.substr(text.size() - n);
        // The white space must fill the tail exactly. With the tail " a" of length 2,
        // white_space_at returns 1, so the space in front of the letter is not mistaken for
        // trailing space.
        if (white_space_at(tail) == n) return n;
    }
    return 0;
}

std::string trim_white_space(std::string_view text) {
    while (auto n = white_space_at(text)) text.remove_prefix(n);
    while (auto n = white_space_before(text)) text.remove_suffix(n);
    // Text made of nothing but white space is used up by the first loop and comes out as an empty
    // string. The copy frees the result from the buffer behind the view.
    return std::string(text);
}

// Every piece between commas, trimmed, empty ones and repeats kept.
std::vector<std::string> split_keys(std::string_view keys) {
    // Pieces keep their order. "A, ,B" becomes "A", "" and "B", and an empty input becomes a list
    // with one empty string, not an empty list.
    std::vector<std::string> out;
    for (;;) {
        const auto comma = keys.find(',');
        // Without a further comma, `comma` is npos and substr takes the whole rest, so the last
        // piece needs no code of its own.
        out.push_back(trim_white_space(keys.substr(0, comma)));
        // Tested after the push, so the last piece is kept. A trailing comma therefore adds one
        // empty entry: "A," gives "A" and "".
        if (comma == std::string_view::npos) return out;
        // Steps over the comma itself. Otherwise the next search would find the same comma again
        // and the loop would not end.
        keys.remove_prefix(comma + 1);
    }
}

// Gives the starting value from which the report store derives a request id. Two calls within the
// same second return the same number, so this value alone is not unique; request_base_report
// passes it through next_request_id for that reason.
std::int32_t clock_seconds_id() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives zero instead of a negative count.
    if (seconds < 0) return 0;
    // Keeps the low 32 bits of the count and reads them as a signed number. The steps through
    // unsigned types make the narrowing a plain modulo 2^32.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds)));
}

// Converts the clock's own tick length, which differs between platforms, to nanoseconds before the
// time is formatted.
std::string utc_text(std::chrono::system_clock::time_point t) {
    return shared::format_rfc3339(std::chrono::time_point_cast<std::chrono::nanoseconds>(t));
}

// Builds the answer by hand, without a field table. Unset values lose their key altogether, while
// both lists are written even when empty. The schemas in commands_docs.cpp describe the same keys
// and have to change together with this function.
Json device_report_json(const app::DeviceReport& report) {
    Json j = Json::object();
    j["charge_point_id"] = report.charge_point_id;
    j["request_id"] = report.request_id;
    j["started_at"] = utc_text(report.started_at);
    // A report that is still being received has no end time, so clients see the key missing and
    // not a null.
    if (report.completed_at) j["completed_at"] = utc_text(*report.completed_at);
    j["in_progress"] = report.in_progress;
    j["parts_received"] = report.parts_received;
    // Created before the loop so that a report without variables still shows an empty list, which
    // its schema requires.
    j["variables"] = Json::array();
    for (const auto& v : report.variables) {
        Json item = Json::object();
        item["component"] = v.component;
        // The instance, EVSE and connector narrow down which component is meant. Without them the
        // keys are left out, so clients must not expect them on every variable.
        if (v.component_instance) item["component_instance"] = *v.component_instance;
        if (v.evse_id) item["evse_id"] = *v.evse_id;
        if (v.connector_id) item["connector_id"] = *v.connector_id;
        item["variable"] = v.variable;
        if (v.variable_instance) item["variable_instance"] = *v.variable_instance;
        // Set up front for the same reason as `variables`: a variable without attributes still
        // shows an empty list.
        item["attributes"] = Json::array();
        for (const auto& a : v.attributes) {
            Json attribute = Json::object();
            attribute["type"] = a.type;
            if (a.value) attribute["value"] = *a.value;
            if (a.mutability) attribute["mutability"] = *a.mutability;
            item["attributes"].push_back(std::move(attribute));
        }
        if (v.data_type) item["data_type"] = *v.data_type;
        if (v.unit) item["unit"] = *v.unit;
        // The item is moved into the list because it is rebuilt from scratch on the next pass and
        // its attribute list may be long.
        j["variables"].push_back(std::move(item));
    }
    return j;
}

// Wraps JSON that is already complete so that get_device_report can pass it to ok() in the same
// way as the other handlers pass their records.
struct ReportAnswer {
    Json value;
};
// Copies the finished value over unchanged; device_report_json has already decided which keys
// appear.
void to_json(Json& j, const ReportAnswer& a) { j = a.value; }

// The spellings accepted in a request, compared exactly and with case. The description of
// `monitor_type` in dto.cpp lists the same five and has to follow any change here.
constexpr std::array<std::string_view, 5> kMonitorTypes{"UpperThreshold", "LowerThreshold", "Delta", "Periodic",
                                                        "PeriodicClockAligned"};
// Accepted values of `monitoring_base`. They are repeated as text in dto.cpp and in the
// description of the monitoring/base route.
constexpr std::array<std::string_view, 3> kMonitoringBases{"All", "FactoryDefault", "HardWiredOnly"};

// Exact comparison with case and without trimming, so "delta" or "Delta " does not match "Delta".
// An empty text matches none of the names in the two tables.
bool one_of(std::string_view text, std::span<const std::string_view> names) {
    for (auto name : names) {
        if (text == name) return true;
    }
    return false;
}

// Reads the station and the query, asks the station through the dispatcher, then moves its answer
// into the response record. The handlers below share this shape: a malformed request returns
// before the dispatcher is used, and a failed command is turned into a reply by command_failure.
Reply get_config(const CommandAppState& state, Request& request) {
    auto command = command_with_query<ConfigurationParams>(state, request);
    if (!command) co_return std::move(command.error());
    std::optional<std::vector<std::string>> keys;
    // A missing `keys` parameter stays an empty optional, which the dispatcher can tell apart from
    // a list. "A, B" is passed on as the two keys "A" and "B".
    if (command->body.keys) keys = split_keys(*command->body.keys);
    auto result = co_await state.dispatcher->get_configuration(command->charge_point_id, std::move(keys));
    if (!result) co_return command_failure(result.error());
    ConfigurationResponse response;
    // The loop variable is a non-const reference so that keys and values can be moved out of the
    // result, which is not used afterwards.
    for (auto& entry : result->configuration) {
        response.configuration.push_back({std::move(entry.key), std::move(entry.value), entry.readonly});
    }
    // Keys the station did not know are reported beside the found ones and do not turn the answer
    // into an error.
    response.unknown_keys = std::move(result->unknown_keys);
    co_return ok(std::move(response));
}

// Sends one key and value to the station. A refusal by the station is not an HTTP error here: its
// status text comes back in an ok answer, and only a failed command goes through command_failure.
Reply change_config(const CommandAppState& state, Request& request) {
    auto command = command_with_body<ChangeConfigurationRequest>(state, request);
    if (!command) co_return std::move(command.error());
    // The reference stays valid across the co_await because `command` lives in the coroutine frame
    // until the handler ends.
    const auto& body = command->body;
    auto status = co_await state.dispatcher->change_configuration(command->charge_point_id, body.key, body.value);
    if (!status) co_return command_failure(status.error());
    // The message says "processed", not "accepted", because it is the same for whatever status the
    // station gave. Clients have to look at `status`.
    co_return ok(CommandResponse{*status, fmt::format("Configuration '{}' update processed", body.key)});
}

// Asks for several variables in one command. Each result has its own status, so some can fail
// while the HTTP answer as a whole is ok.
Reply get_variables(const CommandAppState& state, Request& request) {
    auto command = command_with_body<GetVariablesRequest>(state, request);
    if (!command) co_return std::move(command.error());
    std::vector<app::VariableSelector> selectors;
    // Moves the names out of the body, which is not read again. The selectors keep the order of
    // the request.
    for (auto& v : command->body.variables) selectors.push_back({std::move(v.component), std::move(v.variable)});
    auto result = co_await state.dispatcher->get_variables(command->charge_point_id, std::move(selectors));
    if (!result) co_return command_failure(result.error());
    ResultsResponse<VariableResultDto> response;
    for (auto& r : result->results) {
        response.results.push_back(
            {std::move(r.component), std::move(r.variable), std::move(r.status), std::move(r.value)});
    }
    co_return ok(std::move(response));
}

// Works like get_variables but also sends a value for each variable. The outcome is per variable,
// so clients have to check each entry and not just the HTTP status.
Reply set_variables(const CommandAppState& state, Request& request) {
    auto command = command_with_body<SetVariablesRequest>(state, request);
    if (!command) co_return std::move(command.error());
    std::vector<app::VariableAssignment> assignments;
    for (auto& v : command->body.variables) {
        assignments.push_back({std::move(v.component), std::move(v.variable), std::move(v.value)});
    }
    auto result = co_await state.dispatcher->set_variables(command->charge_point_id, std::move(assignments));
    if (!result) co_return command_failure(result.error());
    ResultsResponse<SetVariableStatusDto> response;
    for (auto& r : result->results) {
        // The result has no value to show, hence a record of its own instead of the one
        // get_variables uses.
        response.results.push_back({std::move(r.component), std::move(r.variable), std::move(r.status)});
    }
    co_return ok(std::move(response));
}

// Three steps in a fixed order: reserve an id, send the request with it, then open the report once
// the station has accepted. The report itself is not in the answer; clients fetch it from
// get_device_report with the returned id.
Reply request_base_report(const CommandAppState& state, Request& request) {
    auto command = command_with_body<GetBaseReportRequest>(state, request);
    if (!command) co_return std::move(command.error());
    const auto& cp = command->charge_point_id;
    // Unique per station, so a second request within the same second never takes over the first
    // one's report.
    const auto request_id = state.device_report_store->next_request_id(cp, clock_seconds_id());
    // The id must exist before this call because it travels to the station within the request.
    auto status = co_await state.dispatcher->get_base_report(cp, request_id, command->body.report_base);
    if (!status) co_return command_failure(status.error());
    // Only an accepted request is followed by NotifyReport parts.
    if (*status == "Accepted") state.device_report_store->open_report(cp, request_id);
    // The id is returned for other statuses too, but then no report was opened for it here, so
    // clients should check `status` before they ask for the report.
    co_return ok(GetBaseReportResponse{*status, request_id});
}

// Reads from the report store alone and sends nothing to the station, so it also returns a report
// that is still in progress. Clients can poll it until `in_progress` is false.
Reply get_device_report(const CommandAppState& state, Request& request) {
    auto cp = path_text(request, "charge_point_id");
    if (!cp) co_return std::move(cp.error());
    auto query = read_query<ReportQueryParams>(request);
    if (!query) co_return std::move(query.error());
    // A given request id selects that very report, with no fallback to the latest one if it is not
    // found.
    auto report = query->request_id ? state.device_report_store->get_report(*cp, *query->request_id)
                                    : state.device_report_store->get_latest_report(*cp);
    // The same answer covers a station without reports and a request id that matches none.
    if (!report) co_return error_response(404, fmt::format("No device report found for charge point '{}'", *cp));
    co_return ok(ReportAnswer{device_report_json(*report)});
}

// Checks and converts the whole list first, then sends it as one command, so the station gets
// either all of the requested monitors or none.
Reply set_variable_monitoring_handler(const CommandAppState& state, Request& request) {
    auto command = command_with_body<SetVariableMonitoringRequest>(state, request);
    if (!command) co_return std::move(command.error());
    std::vector<app::MonitorDescriptorDto> monitors;
    for (auto& m : command->body.monitors) {
        // Another type in its place would watch for something else than asked.
        if (!one_of(m.monitor_type, kMonitorTypes)) {
            // The first unknown type ends the request. Valid entries before it are dropped with
            // the local list, as nothing has been sent yet.
            co_return bad_request(fmt::format("Unknown monitor type: {}", m.monitor_type));
        }
        // The type is moved only after the check above, whose error message still needs the text.
        monitors.push_back({.component = std::move(m.component),
                            .variable = std::move(m.variable),
                            .monitor_type = std::move(m.monitor_type),
                            .id = m.id,
                            .value = m.value,
                            .transaction = m.transaction,
                            .severity = m.severity});
    }
    auto result = co_await state.dispatcher->set_variable_monitoring(command->charge_point_id, std::move(monitors));
    if (!result) co_return command_failure(result.error());
    ResultsResponse<MonitoringResultDto> response;
    for (auto& r : result->results) {
        // The id is copied because it is a number or absent; the strings are moved out of the
        // result, which is not used again.
        response.results.push_back({std::move(r.component), std::move(r.variable), std::move(r.status), r.monitor_id,
                                    std::move(r.monitor_type)});
    }
    co_return ok(std::move(response));
}

// Takes the same route as the other commands, with the value checked against a fixed list of names
// before the station is contacted.
Reply set_monitoring_base_handler(const CommandAppState& state, Request& request) {
    auto command = command_with_body<SetMonitoringBaseRequest>(state, request);
    if (!command) co_return std::move(command.error());
    const auto& base = command->body.monitoring_base;
    // Answers with a bad request that repeats the given text, so a misspelled base does not cost a
    // round trip to the station.
    if (!one_of(base, kMonitoringBases)) co_return bad_request(fmt::format("Unknown monitoring base: {}", base));
    auto status = co_await state.dispatcher->set_monitoring_base(command->charge_point_id, base);
    if (!status) co_return command_failure(status.error());
    co_return ok(StatusResponse{*status});
}

// Removes monitors by id in one command. The outcome is given per id, so one unknown id need not
// fail the others.
Reply clear_variable_monitoring_handler(const CommandAppState& state, Request& request) {
    auto command = command_with_body<ClearVariableMonitoringRequest>(state, request);
    if (!command) co_return std::move(command.error());
    auto result =
        co_await state.dispatcher->clear_variable_monitoring(command->charge_point_id, std::move(command->body.ids));
    if (!result) co_return command_failure(result.error());
    ResultsResponse<ClearMonitoringResultDto> response;
    for (auto& r : result->results) response.results.push_back({r.id, std::move(r.status)});
    co_return ok(std::move(response));
}

}  // namespace

// One row per endpoint ties method, path and scope to a handler and its documentation. Calls that
// read from the station use the read scope even when sent as POST, such as variables/get and
// report; calls that change it use the write scope.
std::vector<RouteDecl<CommandAppState>> device_model_routes() {
    using namespace openapi;
    // The component names in `request` and `responses` are plain text and have to match the names
    // registered by documented_components. The placeholder in the path must stay
    // `charge_point_id`, the name that get_device_report looks up.
    return {
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/configuration",
         .scope = scope::configuration_read, .handler = &get_config,
         .doc = {.tag = kTag, .operation_id = "get_config", .path_params = {station()},
                 .query = {&ConfigurationParams::parameters},
                 .responses = answers("ConfigurationResponse", "Configuration")}},
        {.method = "PUT", .path = "/api/v1/charge-points/{charge_point_id}/configuration",
         .scope = scope::configuration_write, .handler = &change_config,
         .doc = {.tag = kTag, .operation_id = "change_config", .path_params = {station()},
                 .request = "ChangeConfigurationRequest", .responses = answers("CommandResponse")}},
        // The device-model variable calls are served but not documented.
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/variables/get",
         .scope = scope::configuration_read, .handler = &get_variables, .doc = {}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/variables/set",
         .scope = scope::configuration_write, .handler = &set_variables, .doc = {}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/report",
         .scope = scope::configuration_read, .handler = &request_base_report,
         .doc = {.tag = kTag, .operation_id = "request_base_report",
                 .summary = "Request a base report from a v2.0.1 charge point.",
                 .description = "The charge point will asynchronously send NotifyReport messages.\n"
                                "Use GET /charge-points/{id}/report to retrieve the assembled report.",
                 .path_params = {station()}, .request = "GetBaseReportRequest",
                 .responses = answers("GetBaseReportResponse", "Report request accepted", {}),
                 .security = Security::None}},
        {.method = "GET", .path = "/api/v1/charge-points/{charge_point_id}/report",
         .scope = scope::configuration_read, .handler = &get_device_report,
         .doc = {.tag = kTag, .operation_id = "get_device_report",
                 .summary = "Retrieve the latest device report for a charge point.",
                 .description = "Reports are assembled from NotifyReport messages received after a GetBaseReport command.",
                 .path_params = {station()}, .query = {&ReportQueryParams::parameters},
                 .responses = answers("DeviceReport", "Device report", {}), .security = Security::None}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/monitoring/set",
         .scope = scope::configuration_write, .handler = &set_variable_monitoring_handler,
         .doc = {.tag = kTag, .operation_id = "set_variable_monitoring_handler",
                 .summary = "Configure variable monitors on a charge point (v2.0.1 only).",
                 .description = "Sends a SetVariableMonitoring command with one or more monitor descriptors.",
                 .path_params = {station()}, .request = "SetVariableMonitoringRequest",
                 .responses = answers("SetVariableMonitoringResponse", "Monitoring set results")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/monitoring/base",
         .scope = scope::configuration_write, .handler = &set_monitoring_base_handler,
         .doc = {.tag = kTag, .operation_id = "set_monitoring_base_handler",
                 .summary = "Set the monitoring base level on a charge point (v2.0.1 only).",
                 .description = "Controls which monitors are active: All, FactoryDefault, or HardWiredOnly.",
                 .path_params = {station()}, .request = "SetMonitoringBaseRequest",
                 .responses = answers("SetMonitoringBaseResponse", "Monitoring base result")}},
        {.method = "POST", .path = "/api/v1/charge-points/{charge_point_id}/monitoring/clear",
         .scope = scope::configuration_write, .handler = &clear_variable_monitoring_handler,
         .doc = {.tag = kTag, .operation_id = "clear_variable_monitoring_handler",
                 .summary = "Clear variable monitors on a charge point (v2.0.1 only).",
                 .description = "Removes monitors by their IDs.", .path_params = {station()},
                 .request = "ClearVariableMonitoringRequest",
                 .responses = answers("ClearVariableMonitoringResponse", "Clear monitoring results")}},
    };
}

}  // namespace velkora::http::commands
