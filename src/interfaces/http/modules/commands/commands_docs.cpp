// Documentation of the command endpoints (remote control, configuration, local lists, smart
// charging, firmware, diagnostics, device reports, variable monitoring) and their bodies.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

#include <optional>

namespace velkora::http::openapi {

namespace {

Schema variable_attribute_entry() {
    return object("A single variable attribute entry.", {
        required("type", string_schema().describe("Attribute type: Actual, Target, MinSet, MaxSet.")),
        optional("value", string_schema().describe("The value.")),
        optional("mutability", string_schema().describe("Mutability: ReadOnly, WriteOnly, ReadWrite.")),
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
    docs.components = commands::documented_records();
    // The answers without a record of their own (the device report is written by its handler).
    docs.components.insert(docs.components.end(),
                           {{"GetChargingProfilesHttpResponse", get_charging_profiles_http_response},
                            {"DeviceReport", device_report},
                            {"ReportVariable", report_variable},
                            {"VariableAttributeEntry", variable_attribute_entry}});
    return docs;
}

}  // namespace velkora::http::openapi
