/*
 * Turns the command module's request bodies, query strings and answers into C++ records and back,
 * with one field table per record as the source. A `describe` overload names a record's keys,
 * types and texts; `dto::read`, `dto::write` and `dto::component` then derive the reader, the
 * writer and the OpenAPI schema from it. The tables have to stand before the functions that use
 * them, because their return types are deduced. Lists refer to their element records by name, so
 * the name given in a table and the name in a `ref` must agree.
 */
#include "interfaces/http/modules/commands/dto.hpp"

#include "interfaces/http/common/dto_table.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/common/query_table.hpp"

#include <charconv>

namespace velkora::http::commands {

namespace json = shared::json;

namespace {

// The value as the OCPP message model takes it. Numbers keep their kind: integers stay integers,
// the rest become doubles (read without the locale).
nlohmann::json to_model_json(const json::Value& v) {
    // Follows the kind of the value and calls itself for the members of arrays and objects, so a
    // nested profile is converted to its full depth.
    switch (v.kind()) {
        case json::Kind::null: return nullptr;
        case json::Kind::boolean: return v.as_bool();
        case json::Kind::string: return v.as_string();
        case json::Kind::number: {
            // Numbers are held as the text the client sent, so the type is chosen here, with no
            // earlier rounding to a double.
            const auto& literal = v.as_number().literal;
            const char* first = literal.data();
            const char* last = first + literal.size();
            // The order matters: signed 64 bits first, then unsigned, then double. Negative and
            // ordinary integers stop at the first step, while 18446744073709551615 overflows it
            // and is kept exactly by the second.
            if (v.as_number().is_integer()) {
                std::int64_t i = 0;
                // Both tests are needed: the error code catches overflow, and the end pointer
                // makes sure that the whole literal was read and not just its leading digits.
                if (auto [p, ec] = std::from_chars(first, last, i); ec == std::errc() && p == last) return i;
                std::uint64_t u = 0;
                if (auto [p, ec] = std::from_chars(first, last, u); ec == std::errc() && p == last) return u;
            }
            // Reached by fractions, exponents and integers too big for 64 bits.
            // 18446744073709551616 fits neither integer type and becomes the nearest double, about
            // 1.8e19.
            double d = 0;
            std::from_chars(first, last, d);
            return d;
        }
        case json::Kind::array: {
            // Starts as an array and not as null, so that an empty list in the request stays an
            // empty list.
            auto out = nlohmann::json::array();
            for (const auto& e : v.as_array()) out.push_back(to_model_json(e));
            return out;
        }
        case json::Kind::object: {
            // Starts as an object so that `{}` does not become null. The default nlohmann object
            // sorts its keys, so the order of the client's members is not kept.
            auto out = nlohmann::json::object();
            // Assignment by name means that if a name were to come twice, the later value would
            // replace the earlier one.
            for (const auto& m : v.as_object()) out[m.name] = to_model_json(m.value);
            return out;
        }
    }
    // Not reached for the six kinds above, each of which returns; it gives the function a result
    // on the remaining path.
    return nullptr;
}

// Gives to_model_json the signature that a field's custom reader needs. It accepts JSON of any
// kind, so it reports no error of its own; the `charging_profile` field uses it.
BodyResult<nlohmann::json> read_any(const json::Value& v) { return to_model_json(v); }

}  // namespace

// ---- remote control ----

constexpr auto describe(dto::Of<RemoteStartRequest>) {
    using R = RemoteStartRequest;
    // Only the tag is needed to start. The two limit fields are optional one by one, so this table
    // does not demand that they come as a pair.
    return dto::record("RemoteStartRequest", "",
                       dto::required("id_tag", &R::id_tag, dto::kString),
                       dto::optional("connector_id", &R::connector_id, dto::kUint32),
                       dto::optional("limit_type", &R::limit_type, dto::kString),
                       dto::optional("limit_value", &R::limit_value, dto::kDouble),
                       dto::optional("external_order_id", &R::external_order_id, dto::kString));
}

constexpr auto describe(dto::Of<RemoteStopRequest>) {
    // The transaction is a 32-bit number here, unlike in GetTransactionStatusRequest, where it is
    // text.
    return dto::record("RemoteStopRequest", "",
                       dto::required("transaction_id", &RemoteStopRequest::transaction_id, dto::kInt32));
}

constexpr auto describe(dto::Of<ResetRequest>) {
    // The table asks for text and does not list the permitted values, so a wrong reset type is not
    // caught by this description.
    return dto::record("ResetRequest", "", dto::required("type", &ResetRequest::type, dto::kString));
}

constexpr auto describe(dto::Of<UnlockConnectorRequest>) {
    // Unlike in RemoteStartRequest, the connector is required, because an unlock has to name one.
    return dto::record("UnlockConnectorRequest", "",
                       dto::required("connector_id", &UnlockConnectorRequest::connector_id, dto::kUint32));
}

constexpr auto describe(dto::Of<ChangeAvailabilityRequest>) {
    using R = ChangeAvailabilityRequest;
    // Both keys are required, so a change that is meant for the whole station must still send a
    // connector number.
    return dto::record("ChangeAvailabilityRequest", "",
                       dto::required("connector_id", &R::connector_id, dto::kUint32),
                       dto::required("type", &R::type, dto::kString));
}

constexpr auto describe(dto::Of<TriggerMessageRequest>) {
    using R = TriggerMessageRequest;
    // The connector is optional since some messages concern the station and not one of its
    // connectors.
    return dto::record("TriggerMessageRequest", "",
                       dto::required("message", &R::message, dto::kString),
                       dto::optional("connector_id", &R::connector_id, dto::kUint32));
}

constexpr auto describe(dto::Of<DataTransferRequest>) {
    using R = DataTransferRequest;
    // `data` is text on the way to the station. JSON meant for the vendor has to be sent as an
    // encoded string.
    return dto::record("DataTransferRequest", "",
                       dto::required("vendor_id", &R::vendor_id, dto::kString),
                       dto::optional("message_id", &R::message_id, dto::kString),
                       dto::optional("data", &R::data, dto::kString));
}

constexpr auto describe(dto::Of<GetTransactionStatusRequest>) {
    // With no required field, an empty object is a complete body: leaving out the id asks about
    // all transactions.
    return dto::record("GetTransactionStatusRequest", "GetTransactionStatus request body (v2.0.1 only).",
                       dto::optional("transaction_id", &GetTransactionStatusRequest::transaction_id, dto::kString,
                                     "Transaction ID to query (optional — omit to query all)."));
}

constexpr auto describe(dto::Of<CommandResponse>) {
    // Shared by several commands. documented_records also registers it as SendLocalListResponse,
    // so a new field here changes the documentation of both.
    return dto::record("CommandResponse", "", dto::required("status", &CommandResponse::status, dto::kString),
                       dto::optional("message", &CommandResponse::message, dto::kString));
}

// The station's data is written as it came; documented as text.
constexpr auto describe(dto::Of<DataTransferResponse>) {
    // The answer may lack `data`, as a station can reply with a status alone.
    return dto::record("DataTransferResponse", "",
                       dto::required("status", &DataTransferResponse::status, dto::kString),
                       dto::optional("data", &DataTransferResponse::data, dto::kString));
}

constexpr auto describe(dto::Of<GetTransactionStatusResponse>) {
    using R = GetTransactionStatusResponse;
    // `ongoing_indicator` is optional because it makes sense only for a particular transaction,
    // while the queue state is given in every answer.
    return dto::record("GetTransactionStatusResponse", "GetTransactionStatus response.",
                       dto::optional("ongoing_indicator", &R::ongoing_indicator, dto::kBoolean,
                                     "Whether the transaction is still ongoing."),
                       dto::required("messages_in_queue", &R::messages_in_queue, dto::kBoolean,
                                     "Whether the station has queued messages to deliver."));
}

// ---- configuration keys and device model ----

constexpr auto describe(dto::Of<ChangeConfigurationRequest>) {
    using R = ChangeConfigurationRequest;
    // The value is text whatever the type of the key, so a number such as 300 is sent as "300".
    return dto::record("ChangeConfigurationRequest", "", dto::required("key", &R::key, dto::kString),
                       dto::required("value", &R::value, dto::kString));
}

constexpr auto describe(dto::Of<ConfigValue>) {
    // `value` is nullable and not optional, unlike in VariableResult: it belongs to a key that the
    // station knows but that may have no value.
    return dto::record("ConfigValue", "Single configuration key-value",
                       dto::required("key", &ConfigValue::key, dto::kString),
                       dto::nullable("value", &ConfigValue::value, dto::kString),
                       dto::required("readonly", &ConfigValue::readonly, dto::kBoolean));
}

constexpr auto describe(dto::Of<ConfigurationResponse>) {
    using R = ConfigurationResponse;
    // Both lists are required, so clients can read them without testing for the keys. The element
    // name must match the ConfigValue table above.
    return dto::record("ConfigurationResponse", "GetConfiguration response",
                       dto::required("configuration", &R::configuration, dto::array_of(dto::ref("ConfigValue"))),
                       dto::required("unknown_keys", &R::unknown_keys, dto::array_of(dto::kString)));
}

constexpr auto describe(dto::Of<VariableSelectorDto>) {
    using R = VariableSelectorDto;
    // The schema name drops the `Dto` ending of the C++ type. GetVariablesRequest refers to the
    // shorter name, so the two have to be changed together.
    return dto::record("VariableSelector", "", dto::required("component", &R::component, dto::kString),
                       dto::required("variable", &R::variable, dto::kString));
}

constexpr auto describe(dto::Of<GetVariablesRequest>) {
    // The body wraps the list in an object and is not a bare array. Elements are read by
    // VariableSelectorDto's own reader.
    return dto::record("GetVariablesRequest", "",
                       dto::required("variables", &GetVariablesRequest::variables,
                                     dto::array_of(dto::ref("VariableSelector"))));
}

constexpr auto describe(dto::Of<VariableAssignmentDto>) {
    using R = VariableAssignmentDto;
    // Extends the selector's two keys by a value, which is text as in ChangeConfigurationRequest.
    return dto::record("VariableAssignment", "", dto::required("component", &R::component, dto::kString),
                       dto::required("variable", &R::variable, dto::kString),
                       dto::required("value", &R::value, dto::kString));
}

constexpr auto describe(dto::Of<SetVariablesRequest>) {
    // Like GetVariablesRequest, but its elements carry a value, hence the reference to another
    // element record.
    return dto::record("SetVariablesRequest", "",
                       dto::required("variables", &SetVariablesRequest::variables,
                                     dto::array_of(dto::ref("VariableAssignment"))));
}

constexpr auto describe(dto::Of<VariableResultDto>) {
    using R = VariableResultDto;
    // `value` is optional because a variable that could not be read has a status but nothing to
    // show.
    return dto::record("VariableResult", "", dto::required("component", &R::component, dto::kString),
                       dto::required("variable", &R::variable, dto::kString),
                       dto::required("status", &R::status, dto::kString),
                       dto::optional("value", &R::value, dto::kString));
}

constexpr auto describe(dto::Of<SetVariableStatusDto>) {
    using R = SetVariableStatusDto;
    // Has no `value` key: it tells whether the assignment was taken, and the client already knows
    // what it sent.
    return dto::record("SetVariableStatus", "", dto::required("component", &R::component, dto::kString),
                       dto::required("variable", &R::variable, dto::kString),
                       dto::required("status", &R::status, dto::kString));
}

// The element's component name is its record's.
template <typename T>
constexpr auto describe(dto::Of<ResultsResponse<T>>) {
    // One table serves the four result lists, with the element's name looked up in the table for
    // T. For MonitoringResultDto the reference becomes "MonitoringResultDto". The list's own name
    // is the same for every T, so documented_records gives the documented ones separate names.
    return dto::record("ResultsResponse", "",
                       dto::required("results", &ResultsResponse<T>::results,
                                     dto::array_of(dto::ref(dto::table_of<T>().name))));
}

// ---- reports and monitoring ----

constexpr auto describe(dto::Of<GetBaseReportRequest>) {
    // The three report types are named in the description only. Handing on the text unchanged is
    // left to request_base_report.
    return dto::record(
        "GetBaseReportRequest", "GetBaseReport request body.",
        dto::required("report_base", &GetBaseReportRequest::report_base, dto::kString,
                      "Report type: \"ConfigurationInventory\", \"FullInventory\", or \"SummaryInventory\"."));
}

constexpr auto describe(dto::Of<GetBaseReportResponse>) {
    using R = GetBaseReportResponse;
    // Pairs the station's answer with the id that request_base_report chose, so that clients can
    // ask for this report and not merely for the latest one.
    return dto::record("GetBaseReportResponse", "GetBaseReport response.",
                       dto::required("status", &R::status, dto::kString),
                       dto::required("request_id", &R::request_id, dto::kInt32,
                                     "The request_id used to track the report.\n"
                                     "Use GET /charge-points/{id}/report?request_id={request_id} to retrieve parts."));
}

constexpr auto describe(dto::Of<MonitorDescriptorBody>) {
    using R = MonitorDescriptorBody;
    // The schema is called MonitorDescriptorDto although the C++ type is MonitorDescriptorBody;
    // the application layer has a separate type with the schema's name. The field order here
    // differs from the one in the handler, which assigns by member name and so does not depend on
    // it.
    return dto::record(
        "MonitorDescriptorDto", "A single monitor descriptor for SetVariableMonitoring.",
        dto::required("component", &R::component, dto::kString, "Component name (e.g. \"EVSE\", \"Connector\")."),
        dto::required("variable", &R::variable, dto::kString, "Variable name within the component."),
        dto::required("monitor_type", &R::monitor_type, dto::kString,
                      "Monitor type: \"UpperThreshold\", \"LowerThreshold\", \"Delta\", \"Periodic\", "
                      "\"PeriodicClockAligned\"."),
        dto::required("value", &R::value, dto::kDouble, "Threshold / delta / period value."),
        dto::required("severity", &R::severity, dto::kUint32, "Severity (0–9). 0 = Danger, 9 = Informational."),
        dto::optional("transaction", &R::transaction, dto::kBoolean,
                      "Whether the monitor applies only during a transaction."),
        dto::optional("id", &R::id, dto::kInt32, "Existing monitor ID to update (optional)."));
}

constexpr auto describe(dto::Of<SetVariableMonitoringRequest>) {
    // The reference uses the schema name of MonitorDescriptorBody, not its C++ name; a reference
    // to the latter would point to no registered component.
    return dto::record("SetVariableMonitoringRequest", "SetVariableMonitoring request body (v2.0.1 only).",
                       dto::required("monitors", &SetVariableMonitoringRequest::monitors,
                                     dto::array_of(dto::ref("MonitorDescriptorDto"))));
}

constexpr auto describe(dto::Of<MonitoringResultDto>) {
    using R = MonitoringResultDto;
    // `monitor_id` is optional because a refused monitor gets no id. The type is repeated so that
    // results for the same variable can be told apart.
    return dto::record("MonitoringResultDto", "A single monitoring-set result.",
                       dto::required("component", &R::component, dto::kString),
                       dto::required("variable", &R::variable, dto::kString),
                       dto::required("status", &R::status, dto::kString),
                       dto::optional("monitor_id", &R::monitor_id, dto::kInt32),
                       dto::required("monitor_type", &R::monitor_type, dto::kString));
}

constexpr auto describe(dto::Of<ClearVariableMonitoringRequest>) {
    // The list is required, so a request to clear must name its monitors; leaving the key out does
    // not mean all of them.
    return dto::record("ClearVariableMonitoringRequest", "ClearVariableMonitoring request body (v2.0.1 only).",
                       dto::required("ids", &ClearVariableMonitoringRequest::ids, dto::array_of(dto::kInt32),
                                     "List of monitor IDs to clear."));
}

constexpr auto describe(dto::Of<ClearMonitoringResultDto>) {
    // Repeats the id so that clients can match a status to a monitor without relying on the order
    // of the list.
    return dto::record("ClearMonitoringResultDto", "A single clear-monitor result.",
                       dto::required("id", &ClearMonitoringResultDto::id, dto::kInt32),
                       dto::required("status", &ClearMonitoringResultDto::status, dto::kString));
}

constexpr auto describe(dto::Of<SetMonitoringBaseRequest>) {
    // The table accepts any text. set_monitoring_base_handler compares it with the three names,
    // which have to stay the same as those in this description.
    return dto::record("SetMonitoringBaseRequest", "SetMonitoringBase request body (v2.0.1 only).",
                       dto::required("monitoring_base", &SetMonitoringBaseRequest::monitoring_base, dto::kString,
                                     "Monitoring base: \"All\", \"FactoryDefault\", or \"HardWiredOnly\"."));
}

constexpr auto describe(dto::Of<StatusResponse>) {
    // Has no description of its own because it is documented under other names, as
    // UpdateFirmwareResponse and SetMonitoringBaseResponse, each with its own text.
    return dto::record("StatusResponse", "", dto::required("status", &StatusResponse::status, dto::kString));
}

// ---- smart charging ----

constexpr auto describe(dto::Of<SetChargingProfileRequest>) {
    using R = SetChargingProfileRequest;
    // The profile has a different shape in each OCPP version, so it is taken as free JSON. The
    // custom reader turns it into the nlohmann type that the record holds and keeps whole numbers
    // as integers, which fields such as ids and levels need.
    return dto::record("SetChargingProfileRequest",
                       "SetChargingProfile request body (v1.6 + v2.0.1).\n\n"
                       "The `charging_profile` field accepts a raw JSON object matching the\n"
                       "OCPP version-specific ChargingProfile schema.",
                       dto::required("evse_id", &R::evse_id, dto::kInt32, "EVSE/Connector ID (0 = station-wide)."),
                       dto::required("charging_profile", &R::charging_profile, dto::kAny,
                                     "Full ChargingProfile as a JSON object (OCPP 1.6 or 2.0.1 schema).")
                           .reading(&read_any));
}

// The times are RFC 3339 text made by the endpoint, hence no "date-time" format.
constexpr auto describe(dto::Of<ChargingProfileDto>) {
    using R = ChargingProfileDto;
    // `id` and `profile_id` are separate numbers and should not be swapped by clients. The
    // schedule is JSON kept as text, so it has to be parsed a second time, unlike the profile in
    // SetChargingProfileRequest, which is a nested object.
    return dto::record("ChargingProfileDto", "A stored charging profile DTO (from DB).",
                       dto::required("id", &R::id, dto::kInt32),
                       dto::required("charge_point_id", &R::charge_point_id, dto::kString),
                       dto::required("evse_id", &R::evse_id, dto::kInt32),
                       dto::required("profile_id", &R::profile_id, dto::kInt32),
                       dto::required("stack_level", &R::stack_level, dto::kInt32),
                       dto::required("purpose", &R::purpose, dto::kString),
                       dto::required("kind", &R::kind, dto::kString),
                       dto::optional("recurrency_kind", &R::recurrency_kind, dto::kString),
                       dto::optional("valid_from", &R::valid_from, dto::kString),
                       dto::optional("valid_to", &R::valid_to, dto::kString),
                       dto::required("schedule_json", &R::schedule_json, dto::kString),
                       dto::required("is_active", &R::is_active, dto::kBoolean),
                       dto::required("created_at", &R::created_at, dto::kString),
                       dto::required("updated_at", &R::updated_at, dto::kString));
}

constexpr auto describe(dto::Of<ChargingProfileListResponse>) {
    // An object around the list, which leaves room for further keys beside `profiles` later
    // without breaking clients.
    return dto::record("ChargingProfileListResponse", "Response for listing stored charging profiles.",
                       dto::required("profiles", &ChargingProfileListResponse::profiles,
                                     dto::array_of(dto::ref("ChargingProfileDto"))));
}

constexpr auto describe(dto::Of<ClearChargingProfileRequest>) {
    using R = ClearChargingProfileRequest;
    // Every field is optional and the table accepts a body without any, so it sets no lower limit
    // on how narrow the filter must be.
    return dto::record(
        "ClearChargingProfileRequest", "ClearChargingProfile request body (v2.0.1 only).",
        dto::optional("charging_profile_id", &R::charging_profile_id, dto::kInt32, "Clear a specific profile by ID."),
        dto::optional("evse_id", &R::evse_id, dto::kInt32, "EVSE ID (0 = entire station)."),
        dto::optional("charging_profile_purpose", &R::charging_profile_purpose, dto::kString,
                      "Filter by charging profile purpose."),
        dto::optional("stack_level", &R::stack_level, dto::kInt32, "Filter by stack level."));
}

constexpr auto describe(dto::Of<GetChargingProfilesHttpRequest>) {
    using R = GetChargingProfilesHttpRequest;
    // The client chooses the request id here, whereas request_base_report makes one itself. The
    // other fields narrow down which profiles are reported.
    return dto::record(
        "GetChargingProfilesHttpRequest",
        "GetChargingProfiles request body (v2.0.1 only).\n\n"
        "Instructs the charge point to report its installed charging profiles.",
        dto::required("request_id", &R::request_id, dto::kInt32,
                      "Request ID to correlate with the asynchronous ReportChargingProfiles responses."),
        dto::optional("evse_id", &R::evse_id, dto::kInt32, "EVSE ID filter (optional)."),
        dto::optional("purpose", &R::purpose, dto::kString, "Filter by charging profile purpose."),
        dto::optional("stack_level", &R::stack_level, dto::kInt32, "Filter by stack level."),
        dto::optional("profile_ids", &R::profile_ids, dto::array_of(dto::kInt32), "Filter by specific profile IDs."));
}

constexpr auto describe(dto::Of<GetCompositeScheduleRequest>) {
    using R = GetCompositeScheduleRequest;
    // The duration is a signed 32-bit number of seconds, so a day is 86400. The rate unit may be
    // left out.
    return dto::record("GetCompositeScheduleRequest", "GetCompositeSchedule request body.",
                       dto::required("connector_id", &R::connector_id, dto::kInt32,
                                     "Connector/EVSE ID (0 = grid connection)."),
                       dto::required("duration", &R::duration, dto::kInt32,
                                     "Duration in seconds for the requested schedule."),
                       dto::optional("charging_rate_unit", &R::charging_rate_unit, dto::kString,
                                     "Optional charging rate unit: \"W\" (Watts) or \"A\" (Amps)."));
}

constexpr auto describe(dto::Of<GetCompositeScheduleResponse>) {
    using R = GetCompositeScheduleResponse;
    // The schedule's shape depends on the OCPP version, so it is documented as free JSON. It needs
    // no custom reader like that of `charging_profile`, as this record is written but not read
    // here. Only `status` is certain to be present.
    return dto::record(
        "GetCompositeScheduleResponse", "GetCompositeSchedule response.", dto::required("status", &R::status, dto::kString),
        dto::optional("schedule", &R::schedule, dto::kAny, "The composite schedule as a JSON object (version-specific)."),
        dto::optional("connector_id", &R::connector_id, dto::kInt32, "Connector ID (v1.6 only)."),
        dto::optional("schedule_start", &R::schedule_start, dto::kString,
                      "Schedule start time as ISO 8601 string (v1.6 only)."));
}

// ---- firmware, diagnostics, local lists ----

constexpr auto describe(dto::Of<UpdateFirmwareRequest>) {
    using R = UpdateFirmwareRequest;
    // The date is plain text to this table, so its format is not checked when the body is read.
    // The interval is in seconds and matters only together with retries.
    return dto::record(
        "UpdateFirmwareRequest", "UpdateFirmware request body.",
        dto::required("location", &R::location, dto::kString, "URI of the firmware image."),
        dto::required("retrieve_date", &R::retrieve_date, dto::kString,
                      "Date/time at which the charge point should retrieve the firmware (ISO 8601)."),
        dto::optional("retries", &R::retries, dto::kInt32, "Number of retries."),
        dto::optional("retry_interval", &R::retry_interval, dto::kInt32, "Interval between retries in seconds."));
}

constexpr auto describe(dto::Of<GetDiagnosticsRequest>) {
    using R = GetDiagnosticsRequest;
    // One body serves both protocol versions, so `log_type` is optional and applies to 2.0.1. The
    // two times bound the log, and either one can be left out for a range that is open on that
    // side.
    return dto::record(
        "GetDiagnosticsRequest", "GetDiagnostics / GetLog request body.",
        dto::required("location", &R::location, dto::kString, "URI where the charge point should upload diagnostics."),
        dto::optional("retries", &R::retries, dto::kInt32, "Number of retries."),
        dto::optional("retry_interval", &R::retry_interval, dto::kInt32, "Interval between retries in seconds."),
        dto::optional("start_time", &R::start_time, dto::kString, "Oldest timestamp for the requested log (ISO 8601)."),
        dto::optional("stop_time", &R::stop_time, dto::kString, "Latest timestamp for the requested log (ISO 8601)."),
        dto::optional("log_type", &R::log_type, dto::kString,
                      "Log type (v2.0.1 only): \"DiagnosticsLog\" or \"SecurityLog\"."));
}

constexpr auto describe(dto::Of<GetDiagnosticsResponse>) {
    // `filename` is optional since a station that has nothing to upload answers with a status
    // alone.
    return dto::record("GetDiagnosticsResponse", "GetDiagnostics / GetLog response.",
                       dto::required("status", &GetDiagnosticsResponse::status, dto::kString),
                       dto::optional("filename", &GetDiagnosticsResponse::filename, dto::kString));
}

constexpr auto describe(dto::Of<AuthorizationEntryDto>) {
    using R = AuthorizationEntryDto;
    // The default "Accepted" appears only in the description. The table itself fills in nothing,
    // so the code that uses the record has to treat a missing status in that way.
    return dto::record(
        "AuthorizationEntryDto", "A single authorization entry to add to the local list.",
        dto::required("id_tag", &R::id_tag, dto::kString,
                      "The RFID / IdTag identifier (1–20 chars for v1.6, up to 36 for v2.0.1)."),
        dto::optional("status", &R::status, dto::kString,
                      "Authorization status: Accepted, Blocked, Expired, Invalid. Defaults to Accepted."),
        dto::optional("expiry_date", &R::expiry_date, dto::kString, "ISO 8601 expiry date-time (optional)."),
        dto::optional("parent_id_tag", &R::parent_id_tag, dto::kString, "Parent IdTag (v1.6 only, ignored in v2.0.1)."));
}

constexpr auto describe(dto::Of<SendLocalListRequest>) {
    using R = SendLocalListRequest;
    // The list is optional, and for "Full" an empty one has a meaning of its own: it clears the
    // station's list. Code that handles this record should therefore not reject an update without
    // entries.
    return dto::record(
        "SendLocalListRequest",
        "SendLocalList request body.\n\n"
        "Sends a full or differential update of the local authorization list\n"
        "to the charge point. Works with both OCPP 1.6 and 2.0.1.",
        dto::required("list_version", &R::list_version, dto::kInt32, "The version number of the list after this update."),
        dto::required("update_type", &R::update_type, dto::kString, "Update type: \"Full\" or \"Differential\"."),
        dto::optional("local_authorization_list", &R::local_authorization_list,
                      dto::array_of(dto::ref("AuthorizationEntryDto")),
                      "Authorization entries. Empty for Full = clear list."));
}

constexpr auto describe(dto::Of<LocalListVersionResponse>) {
    // Wraps the bare number in an object, under the same key that SendLocalListRequest uses for
    // the version.
    return dto::record("LocalListVersionResponse", "",
                       dto::required("list_version", &LocalListVersionResponse::list_version, dto::kInt32));
}

// ---- the readers, writers and schemas made from the tables above ----

BodyResult<RemoteStartRequest> RemoteStartRequest::from_json(const json::Value& v) { return dto::read<RemoteStartRequest>(v); }
// These definitions have the same form because the rules sit in the tables. Changing a key or
// making it optional is done in `describe`, not here. They stay out of the header so that other
// sources need not include the table templates.
BodyResult<RemoteStopRequest> RemoteStopRequest::from_json(const json::Value& v) { return dto::read<RemoteStopRequest>(v); }
BodyResult<ResetRequest> ResetRequest::from_json(const json::Value& v) { return dto::read<ResetRequest>(v); }
BodyResult<UnlockConnectorRequest> UnlockConnectorRequest::from_json(const json::Value& v) { return dto::read<UnlockConnectorRequest>(v); }
BodyResult<ChangeAvailabilityRequest> ChangeAvailabilityRequest::from_json(const json::Value& v) { return dto::read<ChangeAvailabilityRequest>(v); }
BodyResult<TriggerMessageRequest> TriggerMessageRequest::from_json(const json::Value& v) { return dto::read<TriggerMessageRequest>(v); }
BodyResult<DataTransferRequest> DataTransferRequest::from_json(const json::Value& v) { return dto::read<DataTransferRequest>(v); }
BodyResult<GetTransactionStatusRequest> GetTransactionStatusRequest::from_json(const json::Value& v) { return dto::read<GetTransactionStatusRequest>(v); }
BodyResult<ChangeConfigurationRequest> ChangeConfigurationRequest::from_json(const json::Value& v) { return dto::read<ChangeConfigurationRequest>(v); }
// Element records have a reader of their own, although no endpoint takes them as a whole body;
// they are read as members of the lists that contain them.
BodyResult<VariableSelectorDto> VariableSelectorDto::from_json(const json::Value& v) { return dto::read<VariableSelectorDto>(v); }
BodyResult<GetVariablesRequest> GetVariablesRequest::from_json(const json::Value& v) { return dto::read<GetVariablesRequest>(v); }
BodyResult<VariableAssignmentDto> VariableAssignmentDto::from_json(const json::Value& v) { return dto::read<VariableAssignmentDto>(v); }
BodyResult<SetVariablesRequest> SetVariablesRequest::from_json(const json::Value& v) { return dto::read<SetVariablesRequest>(v); }
BodyResult<GetBaseReportRequest> GetBaseReportRequest::from_json(const json::Value& v) { return dto::read<GetBaseReportRequest>(v); }
// Reads one monitor of a SetVariableMonitoringRequest. Whether its type is a known one is decided
// later, in the handler.
BodyResult<MonitorDescriptorBody> MonitorDescriptorBody::from_json(const json::Value& v) { return dto::read<MonitorDescriptorBody>(v); }
BodyResult<SetVariableMonitoringRequest> SetVariableMonitoringRequest::from_json(const json::Value& v) { return dto::read<SetVariableMonitoringRequest>(v); }
BodyResult<ClearVariableMonitoringRequest> ClearVariableMonitoringRequest::from_json(const json::Value& v) { return dto::read<ClearVariableMonitoringRequest>(v); }
BodyResult<SetMonitoringBaseRequest> SetMonitoringBaseRequest::from_json(const json::Value& v) { return dto::read<SetMonitoringBaseRequest>(v); }
// The one request whose table replaces a field's reader, so its `charging_profile` passes through
// read_any and not through a standard conversion.
BodyResult<SetChargingProfileRequest> SetChargingProfileRequest::from_json(const json::Value& v) { return dto::read<SetChargingProfileRequest>(v); }
BodyResult<ClearChargingProfileRequest> ClearChargingProfileRequest::from_json(const json::Value& v) { return dto::read<ClearChargingProfileRequest>(v); }
BodyResult<GetChargingProfilesHttpRequest> GetChargingProfilesHttpRequest::from_json(const json::Value& v) { return dto::read<GetChargingProfilesHttpRequest>(v); }
BodyResult<GetCompositeScheduleRequest> GetCompositeScheduleRequest::from_json(const json::Value& v) { return dto::read<GetCompositeScheduleRequest>(v); }
BodyResult<UpdateFirmwareRequest> UpdateFirmwareRequest::from_json(const json::Value& v) { return dto::read<UpdateFirmwareRequest>(v); }
BodyResult<GetDiagnosticsRequest> GetDiagnosticsRequest::from_json(const json::Value& v) { return dto::read<GetDiagnosticsRequest>(v); }
// Reads the entries of SendLocalListRequest's list, in the same way as the other element records.
BodyResult<AuthorizationEntryDto> AuthorizationEntryDto::from_json(const json::Value& v) { return dto::read<AuthorizationEntryDto>(v); }
BodyResult<SendLocalListRequest> SendLocalListRequest::from_json(const json::Value& v) { return dto::read<SendLocalListRequest>(v); }

// Writers exist for the answers alone, as request records are not sent back. Like the readers,
// they take their keys from the tables, so the JSON and its documented schema cannot drift apart.
void to_json(Json& j, const CommandResponse& r) { dto::write(j, r); }
void to_json(Json& j, const DataTransferResponse& r) { dto::write(j, r); }
void to_json(Json& j, const GetTransactionStatusResponse& r) { dto::write(j, r); }
// Needed by ConfigurationResponse, whose list is made of these elements, as well as for its own
// schema.
void to_json(Json& j, const ConfigValue& r) { dto::write(j, r); }
void to_json(Json& j, const ConfigurationResponse& r) { dto::write(j, r); }
void to_json(Json& j, const VariableResultDto& r) { dto::write(j, r); }
void to_json(Json& j, const SetVariableStatusDto& r) { dto::write(j, r); }
void to_json(Json& j, const GetBaseReportResponse& r) { dto::write(j, r); }
void to_json(Json& j, const MonitoringResultDto& r) { dto::write(j, r); }
void to_json(Json& j, const ClearMonitoringResultDto& r) { dto::write(j, r); }
void to_json(Json& j, const StatusResponse& r) { dto::write(j, r); }
// Writes one element of ChargingProfileListResponse; the times arrive here already formatted as
// text.
void to_json(Json& j, const ChargingProfileDto& r) { dto::write(j, r); }
void to_json(Json& j, const ChargingProfileListResponse& r) { dto::write(j, r); }
void to_json(Json& j, const GetCompositeScheduleResponse& r) { dto::write(j, r); }
void to_json(Json& j, const GetDiagnosticsResponse& r) { dto::write(j, r); }
void to_json(Json& j, const LocalListVersionResponse& r) { dto::write(j, r); }

template <typename T>
void to_json(Json& j, const ResultsResponse<T>& r) {
    // Takes its keys from the `describe` template above, while the elements are written by their
    // own to_json overloads.
    dto::write(j, r);
}
// The template body is visible in this source alone, so other sources link against these
// instantiations. They match the four element types used in device_model.cpp; a result list with a
// new element type needs a line here or the program will not link.
template void to_json(Json&, const ResultsResponse<VariableResultDto>&);
template void to_json(Json&, const ResultsResponse<SetVariableStatusDto>&);
template void to_json(Json&, const ResultsResponse<MonitoringResultDto>&);
template void to_json(Json&, const ResultsResponse<ClearMonitoringResultDto>&);

// Lists the records that appear in the API documentation; documented_components adds the
// hand-written ones. The records of variables/get and variables/set are left out because their
// routes are not documented. `component_as` publishes a shared record under another name and text,
// so StatusResponse appears twice, but not under its own name. A new record with a `ref` to an
// element needs that element listed too.
std::vector<openapi::Component> documented_records() {
    return {
        dto::component<RemoteStartRequest>(),
        dto::component<RemoteStopRequest>(),
        dto::component<ResetRequest>(),
        dto::component<UnlockConnectorRequest>(),
        dto::component<ChangeAvailabilityRequest>(),
        dto::component<TriggerMessageRequest>(),
        dto::component<ChangeConfigurationRequest>(),
        dto::component<DataTransferRequest>(),
        dto::component<DataTransferResponse>(),
        dto::component<LocalListVersionResponse>(),
        dto::component<SendLocalListRequest>(),
        dto::component<AuthorizationEntryDto>(),
        dto::component<CommandResponse>(),
        dto::component<ConfigValue>(),
        dto::component<ConfigurationResponse>(),
        dto::component<SetChargingProfileRequest>(),
        dto::component<ClearChargingProfileRequest>(),
        dto::component<GetChargingProfilesHttpRequest>(),
        dto::component<ChargingProfileDto>(),
        dto::component<ChargingProfileListResponse>(),
        dto::component<GetCompositeScheduleRequest>(),
        dto::component<GetCompositeScheduleResponse>(),
        dto::component<UpdateFirmwareRequest>(),
        dto::component<GetDiagnosticsRequest>(),
        dto::component<GetDiagnosticsResponse>(),
        dto::component<GetBaseReportRequest>(),
        dto::component<GetBaseReportResponse>(),
        dto::component<SetVariableMonitoringRequest>(),
        dto::component<MonitorDescriptorBody>(),
        dto::component<MonitoringResultDto>(),
        dto::component<SetMonitoringBaseRequest>(),
        dto::component<ClearVariableMonitoringRequest>(),
        dto::component<ClearMonitoringResultDto>(),
        dto::component<GetTransactionStatusRequest>(),
        dto::component<GetTransactionStatusResponse>(),
        dto::component_as<CommandResponse, "SendLocalListResponse", "SendLocalList response.">(),
        dto::component_as<StatusResponse, "UpdateFirmwareResponse", "UpdateFirmware response.">(),
        dto::component_as<StatusResponse, "SetMonitoringBaseResponse", "SetMonitoringBase response.">(),
        dto::component_as<ResultsResponse<MonitoringResultDto>, "SetVariableMonitoringResponse",
                          "SetVariableMonitoring response.">(),
        dto::component_as<ResultsResponse<ClearMonitoringResultDto>, "ClearVariableMonitoringResponse",
                          "ClearVariableMonitoring response.">(),
    };
}

// ---- queries ----

constexpr auto describe_query(dto::Of<ConfigurationParams>) {
    using R = ConfigurationParams;
    // One parameter holds all keys as a single text. Splitting at the commas is left to split_keys
    // in device_model.cpp, so the table neither trims nor checks them.
    return dto::query_fields(
        dto::query::defaulted("keys", &R::keys, dto::kString, "Comma-separated keys"));
}

// Reading and documentation both start from the table above, so a renamed parameter changes in
// both places at once.
ConfigurationParams ConfigurationParams::read_query(QueryReader& reader) { return dto::read_query_fields<ConfigurationParams>(reader); }
std::vector<openapi::Parameter> ConfigurationParams::parameters() { return dto::query_parameters<ConfigurationParams>(); }

constexpr auto describe_query(dto::Of<ReportQueryParams>) {
    using R = ReportQueryParams;
    // Takes the id that request_base_report returned. The fallback to the latest report happens in
    // get_device_report, which tests whether the parameter was given.
    return dto::query_fields(
        dto::query::defaulted("request_id", &R::request_id, dto::kInt32,
                              "Specific report request_id (optional, defaults to latest)"));
}

ReportQueryParams ReportQueryParams::read_query(QueryReader& reader) { return dto::read_query_fields<ReportQueryParams>(reader); }
// The route table passes this function by address, so it must stay callable without a record.
std::vector<openapi::Parameter> ReportQueryParams::parameters() { return dto::query_parameters<ReportQueryParams>(); }

constexpr auto describe_query(dto::Of<ChargingProfileQueryParams>) {
    using R = ChargingProfileQueryParams;
    // The default named in the text is not set in this table, so the description has to be changed
    // by hand if the default changes.
    return dto::query_fields(
        dto::query::defaulted("active_only", &R::active_only, dto::kBoolean, "Return only active profiles (default: true)"));
}

// Follows the same pattern as the two query records above: the reader for the handler, then the
// parameter list for the documentation.
ChargingProfileQueryParams ChargingProfileQueryParams::read_query(QueryReader& reader) { return dto::read_query_fields<ChargingProfileQueryParams>(reader); }
std::vector<openapi::Parameter> ChargingProfileQueryParams::parameters() { return dto::query_parameters<ChargingProfileQueryParams>(); }

}  // namespace velkora::http::commands
