// Documentation of the command endpoints (remote control, configuration, local lists, smart
// charging, firmware, diagnostics, device reports, variable monitoring) and their bodies.
#include "interfaces/http/openapi/catalog.hpp"

#include <optional>

namespace velkora::http::openapi {

namespace {

Schema unlock_connector_request() { return object({}, {required("connector_id", uint32_schema())}); }

Schema change_availability_request() {
    return object({}, {required("connector_id", uint32_schema()), required("type", string_schema())});
}

Schema trigger_message_request() {
    return object({}, {required("message", string_schema()), optional("connector_id", uint32_schema())});
}

Schema get_transaction_status_request() {
    return object("GetTransactionStatus request body (v2.0.1 only).", {
        optional("transaction_id", string_schema().describe("Transaction ID to query (optional — omit to query all).")),
    });
}

Schema get_transaction_status_response() {
    return object("GetTransactionStatus response.", {
        optional("ongoing_indicator", boolean_schema().describe("Whether the transaction is still ongoing.")),
        required("messages_in_queue", boolean_schema().describe("Whether the station has queued messages to deliver.")),
    });
}

Schema update_firmware_request() {
    return object("UpdateFirmware request body.", {
        required("location", string_schema().describe("URI of the firmware image.")),
        required("retrieve_date", string_schema().describe(
                                      "Date/time at which the charge point should retrieve the firmware (ISO 8601).")),
        optional("retries", int32_schema().describe("Number of retries.")),
        optional("retry_interval", int32_schema().describe("Interval between retries in seconds.")),
    });
}

Schema update_firmware_response() { return object("UpdateFirmware response.", {required("status", string_schema())}); }

Schema get_diagnostics_request() {
    return object("GetDiagnostics / GetLog request body.", {
        required("location", string_schema().describe("URI where the charge point should upload diagnostics.")),
        optional("retries", int32_schema().describe("Number of retries.")),
        optional("retry_interval", int32_schema().describe("Interval between retries in seconds.")),
        optional("start_time", string_schema().describe("Oldest timestamp for the requested log (ISO 8601).")),
        optional("stop_time", string_schema().describe("Latest timestamp for the requested log (ISO 8601).")),
        optional("log_type",
                 string_schema().describe("Log type (v2.0.1 only): \"DiagnosticsLog\" or \"SecurityLog\".")),
    });
}

Schema get_diagnostics_response() {
    return object("GetDiagnostics / GetLog response.",
                  {required("status", string_schema()), optional("filename", string_schema())});
}

Schema send_local_list_response() {
    return object("SendLocalList response.", {required("status", string_schema()), optional("message", string_schema())});
}

Schema local_list_version_response() { return object({}, {required("list_version", int32_schema())}); }

Schema authorization_entry_dto() {
    return object("A single authorization entry to add to the local list.", {
        required("id_tag", string_schema().describe(
                               "The RFID / IdTag identifier (1–20 chars for v1.6, up to 36 for v2.0.1).")),
        optional("status", string_schema().describe(
                               "Authorization status: Accepted, Blocked, Expired, Invalid. Defaults to Accepted.")),
        optional("expiry_date", string_schema().describe("ISO 8601 expiry date-time (optional).")),
        optional("parent_id_tag", string_schema().describe("Parent IdTag (v1.6 only, ignored in v2.0.1).")),
    });
}

Schema change_configuration_request() {
    return object({}, {required("key", string_schema()), required("value", string_schema())});
}

Schema config_value() {
    return object("Single configuration key-value", {
        required("key", string_schema()),
        optional("value", string_schema()),
        required("readonly", boolean_schema()),
    });
}

Schema configuration_response() {
    return object("GetConfiguration response", {
        required("configuration", array_of(ref("ConfigValue"))),
        required("unknown_keys", array_of(string_schema())),
    });
}

Schema get_base_report_response() {
    return object("GetBaseReport response.", {
        required("status", string_schema()),
        required("request_id", int32_schema().describe(
                                   "The request_id used to track the report.\n"
                                   "Use GET /charge-points/{id}/report?request_id={request_id} to retrieve parts.")),
    });
}

Schema variable_attribute_entry() {
    return object("A single variable attribute entry.", {
        required("type", string_schema().describe("Attribute type: Actual, Target, MinSet, MaxSet.")),
        optional("value", string_schema().describe("The value.")),
        optional("mutability", string_schema().describe("Mutability: ReadOnly, WriteOnly, ReadWrite.")),
    });
}

Schema set_monitoring_base_request() {
    return object("SetMonitoringBase request body (v2.0.1 only).", {
        required("monitoring_base", string_schema().describe(
                                        "Monitoring base: \"All\", \"FactoryDefault\", or \"HardWiredOnly\".")),
    });
}

Schema set_monitoring_base_response() {
    return object("SetMonitoringBase response.", {required("status", string_schema())});
}

Schema set_variable_monitoring_request() {
    return object("SetVariableMonitoring request body (v2.0.1 only).",
                  {required("monitors", array_of(ref("MonitorDescriptorDto")))});
}

Schema set_variable_monitoring_response() {
    return object("SetVariableMonitoring response.", {required("results", array_of(ref("MonitoringResultDto")))});
}

Schema clear_variable_monitoring_request() {
    return object("ClearVariableMonitoring request body (v2.0.1 only).",
                  {required("ids", array_of(int32_schema()).describe("List of monitor IDs to clear."))});
}

Schema clear_variable_monitoring_response() {
    return object("ClearVariableMonitoring response.",
                  {required("results", array_of(ref("ClearMonitoringResultDto")))});
}

Schema clear_monitoring_result_dto() {
    return object("A single clear-monitor result.", {required("id", int32_schema()), required("status", string_schema())});
}

Schema set_charging_profile_request() {
    return object(
        "SetChargingProfile request body (v1.6 + v2.0.1).\n\n"
        "The `charging_profile` field accepts a raw JSON object matching the\n"
        "OCPP version-specific ChargingProfile schema.",
        {
            required("evse_id", int32_schema().describe("EVSE/Connector ID (0 = station-wide).")),
            required("charging_profile",
                     any_schema().describe("Full ChargingProfile as a JSON object (OCPP 1.6 or 2.0.1 schema).")),
        });
}

Schema clear_charging_profile_request() {
    return object("ClearChargingProfile request body (v2.0.1 only).", {
        optional("charging_profile_id", int32_schema().describe("Clear a specific profile by ID.")),
        optional("evse_id", int32_schema().describe("EVSE ID (0 = entire station).")),
        optional("charging_profile_purpose", string_schema().describe("Filter by charging profile purpose.")),
        optional("stack_level", int32_schema().describe("Filter by stack level.")),
    });
}

Schema get_composite_schedule_request() {
    return object("GetCompositeSchedule request body.", {
        required("connector_id", int32_schema().describe("Connector/EVSE ID (0 = grid connection).")),
        required("duration", int32_schema().describe("Duration in seconds for the requested schedule.")),
        optional("charging_rate_unit",
                 string_schema().describe("Optional charging rate unit: \"W\" (Watts) or \"A\" (Amps).")),
    });
}

Schema get_composite_schedule_response() {
    return object("GetCompositeSchedule response.", {
        required("status", string_schema()),
        optional("schedule", any_schema().describe("The composite schedule as a JSON object (version-specific).")),
        optional("connector_id", int32_schema().describe("Connector ID (v1.6 only).")),
        optional("schedule_start", string_schema().describe("Schedule start time as ISO 8601 string (v1.6 only).")),
    });
}

Schema charging_profile_list_response() {
    return object("Response for listing stored charging profiles.",
                  {required("profiles", array_of(ref("ChargingProfileDto")))});
}

Schema get_charging_profiles_http_request() {
    return object(
        "GetChargingProfiles request body (v2.0.1 only).\n\n"
        "Instructs the charge point to report its installed charging profiles.",
        {
            required("request_id", int32_schema().describe(
                                       "Request ID to correlate with the asynchronous ReportChargingProfiles responses.")),
            optional("evse_id", int32_schema().describe("EVSE ID filter (optional).")),
            optional("purpose", string_schema().describe("Filter by charging profile purpose.")),
            optional("stack_level", int32_schema().describe("Filter by stack level.")),
            optional("profile_ids", array_of(int32_schema()).describe("Filter by specific profile IDs.")),
        });
}

Schema get_charging_profiles_http_response() {
    return object("GetChargingProfiles response.", {
        required("status", string_schema().describe("Status returned by the charge point (\"Accepted\" or \"NoProfiles\").")),
    });
}

Schema device_report() {
    return object("Aggregated device report for a single GetBaseReport request.", {
        required("charge_point_id", string_schema().describe("The charge point ID.")),
        required("request_id", int32_schema().describe("The request ID from GetBaseReport.")),
        required("started_at", date_time_schema().describe("When the first report part was received.")),
        optional("completed_at", date_time_schema().describe("When the last report part was received (tbc=false).")),
        required("in_progress", boolean_schema().describe("Whether the report is still being received.")),
        required("parts_received", int32_schema().describe("Total number of parts received.")),
        required("variables", array_of(ref("ReportVariable")).describe("All variables reported.")),
    });
}

Schema report_variable() {
    return object("A single variable report entry (flattened from ReportDataType).", {
        required("component",
                 string_schema().describe("Component name (e.g. \"EVSE\", \"Connector\", \"ChargingStation\").")),
        optional("component_instance", string_schema().describe("Component instance, if any.")),
        optional("evse_id", int32_schema().describe("EVSE ID, if the variable is scoped to an EVSE.")),
        optional("connector_id", int32_schema().describe("Connector ID within the EVSE, if applicable.")),
        required("variable", string_schema().describe("Variable name.")),
        optional("variable_instance", string_schema().describe("Variable instance, if any.")),
        required("attributes", array_of(ref("VariableAttributeEntry")).describe("Attribute values (type → value).")),
        optional("data_type",
                 string_schema().describe("Data type (string, integer, boolean, etc.) from VariableCharacteristics.")),
        optional("unit", string_schema().describe("Unit of measurement.")),
    });
}

// The times are RFC 3339 text made by the endpoint, hence no "date-time" format.
Schema charging_profile_dto() {
    return object("A stored charging profile DTO (from DB).", {
        required("id", int32_schema()),
        required("charge_point_id", string_schema()),
        required("evse_id", int32_schema()),
        required("profile_id", int32_schema()),
        required("stack_level", int32_schema()),
        required("purpose", string_schema()),
        required("kind", string_schema()),
        optional("recurrency_kind", string_schema()),
        optional("valid_from", string_schema()),
        optional("valid_to", string_schema()),
        required("schedule_json", string_schema()),
        required("is_active", boolean_schema()),
        required("created_at", string_schema()),
        required("updated_at", string_schema()),
    });
}

Schema remote_start_request() {
    return object({}, {
        required("id_tag", string_schema()),
        optional("connector_id", uint32_schema()),
        optional("limit_type", string_schema()),
        optional("limit_value", double_schema()),
        optional("external_order_id", string_schema()),
    });
}

Schema remote_stop_request() { return object({}, {required("transaction_id", int32_schema())}); }

Schema reset_request() { return object({}, {required("type", string_schema())}); }

Schema command_response() {
    return object({}, {required("status", string_schema()), optional("message", string_schema())});
}

Schema data_transfer_request() {
    return object({}, {
        required("vendor_id", string_schema()),
        optional("message_id", string_schema()),
        optional("data", string_schema()),
    });
}

Schema data_transfer_response() {
    return object({}, {required("status", string_schema()), optional("data", string_schema())});
}

Schema monitor_descriptor_dto() {
    return object("A single monitor descriptor for SetVariableMonitoring.", {
        required("component", string_schema().describe("Component name (e.g. \"EVSE\", \"Connector\").")),
        required("variable", string_schema().describe("Variable name within the component.")),
        required("monitor_type",
                 string_schema().describe("Monitor type: \"UpperThreshold\", \"LowerThreshold\", \"Delta\", "
                                          "\"Periodic\", \"PeriodicClockAligned\".")),
        required("value", double_schema().describe("Threshold / delta / period value.")),
        required("severity", uint32_schema().describe("Severity (0–9). 0 = Danger, 9 = Informational.")),
        optional("transaction", boolean_schema().describe("Whether the monitor applies only during a transaction.")),
        optional("id", int32_schema().describe("Existing monitor ID to update (optional).")),
    });
}

Schema monitoring_result_dto() {
    return object("A single monitoring-set result.", {
        required("component", string_schema()),
        required("variable", string_schema()),
        required("status", string_schema()),
        optional("monitor_id", int32_schema()),
        required("monitor_type", string_schema()),
    });
}

Schema get_base_report_request() {
    return object("GetBaseReport request body.", {
        required("report_base", string_schema().describe(
                                    "Report type: \"ConfigurationInventory\", \"FullInventory\", or \"SummaryInventory\".")),
    });
}

Schema send_local_list_request() {
    return object(
        "SendLocalList request body.\n\n"
        "Sends a full or differential update of the local authorization list\n"
        "to the charge point. Works with both OCPP 1.6 and 2.0.1.",
        {
            required("list_version", int32_schema().describe("The version number of the list after this update.")),
            required("update_type", string_schema().describe("Update type: \"Full\" or \"Differential\".")),
            optional("local_authorization_list", array_of(ref("AuthorizationEntryDto"))
                                                     .describe("Authorization entries. Empty for Full = clear list.")),
        });
}

constexpr std::string_view kTag = "Commands";

// A command endpoint under the charge point's path: the envelope of `payload` answers 200
// (described "Result" unless told), 404 "Not connected" the station that is not connected.
struct Command {
    Method method = Method::Post;
    std::string_view suffix;
    std::string_view operation_id;
    std::string_view summary;
    std::string_view description;
    std::optional<Parameter> query;
    std::string_view body;  // request body component; empty when none
    std::string_view payload;
    std::string_view result = "Result";
    std::vector<ResponseDoc> errors = {{"404", "Not connected", {}}};
    Security security = Security::BearerOrApiKey;
};

Operation command(Command c) {
    Operation op;
    op.method = c.method;
    op.path = std::string("/api/v1/charge-points/{charge_point_id}/").append(c.suffix);
    op.tag = kTag;
    op.operation_id = c.operation_id;
    op.summary = c.summary;
    op.description = c.description;
    op.parameters = {path_param("charge_point_id", "Charge point ID")};
    if (c.query) op.parameters.push_back(std::move(*c.query));
    if (!c.body.empty()) op.request = named(c.body);
    op.responses = {{"200", c.result, envelope(c.payload)}};
    for (auto& r : c.errors) op.responses.push_back(r);
    op.security = c.security;
    return op;
}

}  // namespace

ModuleDocs commands_docs() {
    using enum Method;
    ModuleDocs docs;
    docs.operations = {
        command({.suffix = "remote-start", .operation_id = "remote_start", .body = "RemoteStartRequest",
                 .payload = "CommandResponse"}),
        command({.suffix = "remote-stop", .operation_id = "remote_stop", .body = "RemoteStopRequest",
                 .payload = "CommandResponse"}),
        command({.suffix = "reset", .operation_id = "reset_charge_point", .body = "ResetRequest",
                 .payload = "CommandResponse"}),
        command({.suffix = "unlock-connector", .operation_id = "unlock", .body = "UnlockConnectorRequest",
                 .payload = "CommandResponse"}),
        command({.suffix = "change-availability", .operation_id = "change_avail", .body = "ChangeAvailabilityRequest",
                 .payload = "CommandResponse"}),
        command({.suffix = "trigger-message", .operation_id = "trigger_msg", .body = "TriggerMessageRequest",
                 .payload = "CommandResponse",
                 .errors = {{"400", "Unknown message type", {}}, {"404", "Not connected", {}}}}),
        command({.method = Get, .suffix = "configuration", .operation_id = "get_config",
                 .query = query_param("keys", "Comma-separated keys", string_schema()),
                 .payload = "ConfigurationResponse", .result = "Configuration"}),
        command({.method = Put, .suffix = "configuration", .operation_id = "change_config",
                 .body = "ChangeConfigurationRequest", .payload = "CommandResponse"}),
        command({.method = Get, .suffix = "local-list-version", .operation_id = "get_local_list_ver",
                 .payload = "LocalListVersionResponse", .result = "Local list version"}),
        command({.suffix = "local-list", .operation_id = "send_local_list", .body = "SendLocalListRequest",
                 .payload = "SendLocalListResponse",
                 .errors = {{"404", "Not connected", {}}, {"400", "Invalid request", {}}}}),
        command({.suffix = "clear-cache", .operation_id = "clear_auth_cache", .payload = "CommandResponse"}),
        command({.suffix = "data-transfer", .operation_id = "data_transfer_handler", .body = "DataTransferRequest",
                 .payload = "DataTransferResponse"}),
        command({.suffix = "charging-profile/clear", .operation_id = "clear_charging_profile",
                 .body = "ClearChargingProfileRequest", .payload = "CommandResponse"}),
        command({.suffix = "charging-profile/set", .operation_id = "set_charging_profile",
                 .body = "SetChargingProfileRequest", .payload = "CommandResponse",
                 .errors = {{"404", "Not connected", {}}, {"400", "Invalid charging profile JSON", {}}}}),
        command({.method = Get, .suffix = "charging-profiles", .operation_id = "list_charging_profiles",
                 .summary = "List stored charging profiles for a charge point (from DB).",
                 .query = query_param("active_only", "Return only active profiles (default: true)", boolean_schema()),
                 .payload = "ChargingProfileListResponse", .result = "Stored charging profiles",
                 .errors = {{"500", "Database error", {}}}}),
        command({.suffix = "charging-profiles/request", .operation_id = "get_charging_profiles_handler",
                 .summary = "Request the charge point to report its installed charging profiles (v2.0.1 only).",
                 .body = "GetChargingProfilesHttpRequest", .payload = "GetChargingProfilesHttpResponse",
                 .result = "GetChargingProfiles result"}),
        command({.suffix = "composite-schedule", .operation_id = "get_composite_schedule",
                 .body = "GetCompositeScheduleRequest", .payload = "GetCompositeScheduleResponse"}),
        command({.suffix = "firmware/update", .operation_id = "update_firmware",
                 .summary = "Instruct a charge point to download and install firmware.",
                 .body = "UpdateFirmwareRequest", .payload = "UpdateFirmwareResponse",
                 .result = "Firmware update accepted", .errors = {}, .security = Security::None}),
        command({.suffix = "diagnostics", .operation_id = "get_diagnostics",
                 .summary = "Request diagnostics or log upload from a charge point.",
                 .description = "v1.6: sends GetDiagnostics. v2.0.1: sends GetLog.", .body = "GetDiagnosticsRequest",
                 .payload = "GetDiagnosticsResponse", .result = "Diagnostics request accepted", .errors = {},
                 .security = Security::None}),
        command({.suffix = "report", .operation_id = "request_base_report",
                 .summary = "Request a base report from a v2.0.1 charge point.",
                 .description = "The charge point will asynchronously send NotifyReport messages.\n"
                                "Use GET /charge-points/{id}/report to retrieve the assembled report.",
                 .body = "GetBaseReportRequest", .payload = "GetBaseReportResponse",
                 .result = "Report request accepted", .errors = {}, .security = Security::None}),
        command({.method = Get, .suffix = "report", .operation_id = "get_device_report",
                 .summary = "Retrieve the latest device report for a charge point.",
                 .description = "Reports are assembled from NotifyReport messages received after a GetBaseReport command.",
                 .query = query_param("request_id", "Specific report request_id (optional, defaults to latest)",
                                      int32_schema()),
                 .payload = "DeviceReport", .result = "Device report", .errors = {}, .security = Security::None}),
        command({.suffix = "monitoring/set", .operation_id = "set_variable_monitoring_handler",
                 .summary = "Configure variable monitors on a charge point (v2.0.1 only).",
                 .description = "Sends a SetVariableMonitoring command with one or more monitor descriptors.",
                 .body = "SetVariableMonitoringRequest", .payload = "SetVariableMonitoringResponse",
                 .result = "Monitoring set results"}),
        command({.suffix = "monitoring/base", .operation_id = "set_monitoring_base_handler",
                 .summary = "Set the monitoring base level on a charge point (v2.0.1 only).",
                 .description = "Controls which monitors are active: All, FactoryDefault, or HardWiredOnly.",
                 .body = "SetMonitoringBaseRequest", .payload = "SetMonitoringBaseResponse",
                 .result = "Monitoring base result"}),
        command({.suffix = "monitoring/clear", .operation_id = "clear_variable_monitoring_handler",
                 .summary = "Clear variable monitors on a charge point (v2.0.1 only).",
                 .description = "Removes monitors by their IDs.", .body = "ClearVariableMonitoringRequest",
                 .payload = "ClearVariableMonitoringResponse", .result = "Clear monitoring results"}),
        command({.suffix = "transaction-status", .operation_id = "get_transaction_status",
                 .summary = "Ask the charge point whether a transaction is ongoing and if messages are queued.",
                 .body = "GetTransactionStatusRequest", .payload = "GetTransactionStatusResponse",
                 .result = "Transaction status"}),
    };
    docs.components = {
        {"RemoteStartRequest", remote_start_request},
        {"RemoteStopRequest", remote_stop_request},
        {"ResetRequest", reset_request},
        {"UnlockConnectorRequest", unlock_connector_request},
        {"ChangeAvailabilityRequest", change_availability_request},
        {"TriggerMessageRequest", trigger_message_request},
        {"ChangeConfigurationRequest", change_configuration_request},
        {"DataTransferRequest", data_transfer_request},
        {"DataTransferResponse", data_transfer_response},
        {"LocalListVersionResponse", local_list_version_response},
        {"SendLocalListRequest", send_local_list_request},
        {"SendLocalListResponse", send_local_list_response},
        {"AuthorizationEntryDto", authorization_entry_dto},
        {"CommandResponse", command_response},
        {"ConfigValue", config_value},
        {"ConfigurationResponse", configuration_response},
        {"SetChargingProfileRequest", set_charging_profile_request},
        {"ClearChargingProfileRequest", clear_charging_profile_request},
        {"GetChargingProfilesHttpRequest", get_charging_profiles_http_request},
        {"GetChargingProfilesHttpResponse", get_charging_profiles_http_response},
        {"ChargingProfileDto", charging_profile_dto},
        {"ChargingProfileListResponse", charging_profile_list_response},
        {"GetCompositeScheduleRequest", get_composite_schedule_request},
        {"GetCompositeScheduleResponse", get_composite_schedule_response},
        {"UpdateFirmwareRequest", update_firmware_request},
        {"UpdateFirmwareResponse", update_firmware_response},
        {"GetDiagnosticsRequest", get_diagnostics_request},
        {"GetDiagnosticsResponse", get_diagnostics_response},
        {"GetBaseReportRequest", get_base_report_request},
        {"GetBaseReportResponse", get_base_report_response},
        {"SetVariableMonitoringRequest", set_variable_monitoring_request},
        {"MonitorDescriptorDto", monitor_descriptor_dto},
        {"MonitoringResultDto", monitoring_result_dto},
        {"SetVariableMonitoringResponse", set_variable_monitoring_response},
        {"SetMonitoringBaseRequest", set_monitoring_base_request},
        {"SetMonitoringBaseResponse", set_monitoring_base_response},
        {"ClearVariableMonitoringRequest", clear_variable_monitoring_request},
        {"ClearMonitoringResultDto", clear_monitoring_result_dto},
        {"ClearVariableMonitoringResponse", clear_variable_monitoring_response},
        {"GetTransactionStatusRequest", get_transaction_status_request},
        {"GetTransactionStatusResponse", get_transaction_status_response},
        {"DeviceReport", device_report},
        {"ReportVariable", report_variable},
        {"VariableAttributeEntry", variable_attribute_entry},
    };
    return docs;
}

}  // namespace velkora::http::openapi
