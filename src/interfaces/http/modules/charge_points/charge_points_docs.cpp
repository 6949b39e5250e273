// Documentation of the charge-point endpoints (records, statistics, station passwords) and
// their bodies.
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

Schema charge_point_dto() {
    return object("Charge Point API representation", {
        required("id", string_schema()),
        required("identity", string_schema().describe("Identity (same as id, for backward compatibility)")),
        optional("ocpp_version", string_schema().describe("OCPP protocol version: \"1.6\", \"2.0.1\", \"2.1\"")),
        optional("vendor", string_schema()),
        optional("model", string_schema()),
        optional("serial_number", string_schema()),
        optional("firmware_version", string_schema()),
        optional("iccid", string_schema()),
        optional("imsi", string_schema()),
        optional("meter_type", string_schema()),
        optional("meter_serial_number", string_schema()),
        required("status", string_schema()),
        required("is_online", boolean_schema()),
        required("connectors", array_of(ref("ConnectorDto"))),
        required("registered_at", date_time_schema()),
        optional("last_heartbeat", date_time_schema()),
    });
}

Schema charge_point_stats() {
    return object("Charge point statistics", {
        required("total", uint32_schema()),
        required("online", uint32_schema()),
        required("offline", uint32_schema()),
        required("charging", uint32_schema()),
    });
}

Schema create_charge_point_request() {
    return object("Request body for creating a charge point via REST API", {
        required("id", string_schema().describe("Unique charge point identity (e.g. \"CP001\")")),
        optional("vendor", string_schema().describe("Vendor name")),
        optional("model", string_schema().describe("Model name")),
        optional("serial_number", string_schema().describe("Serial number")),
        defaulted("num_connectors", uint32_schema().describe("Number of connectors to auto-create (1-based)")),
    });
}

Schema set_password_request() {
    return object(
        "Request to set or update a charge point's WebSocket authentication password.\n\n"
        "Used for OCPP Security Profile 1 (Basic Auth).\n"
        "The charge point will authenticate with `Authorization: Basic base64(id:password)`.",
        {
            required("password", string_schema().describe(
                                      "The new password for the charge point (min 8 characters).\n"
                                      "Set to `null` or omit to remove the password (disable Basic Auth for this CP).")),
        });
}

Schema set_password_response() {
    return object("Response after setting a charge point password.", {
        required("message", string_schema()),
        required("has_password", boolean_schema().describe("Whether the charge point now has a password configured.")),
    });
}

constexpr std::string_view kTag = "Charge Points";

Parameter charge_point_id() { return path_param("charge_point_id", "Charge point ID"); }

}  // namespace

ModuleDocs charge_points_docs() {
    ModuleDocs docs;
    docs.operations = {
        {.method = Method::Get, .path = "/api/v1/charge-points", .tag = kTag, .operation_id = "list_charge_points",
         .responses = {{"200", "List of charge points", envelope_of_list("ChargePointDto")}}},
        {.method = Method::Post, .path = "/api/v1/charge-points", .tag = kTag, .operation_id = "create_charge_point",
         .request = named("CreateChargePointRequest"),
         .responses = {{"201", "Charge point created", envelope("ChargePointDto")},
                       {"409", "Already exists", {}},
                       {"422", "Validation error", {}}}},
        {.method = Method::Get, .path = "/api/v1/charge-points/{charge_point_id}", .tag = kTag,
         .operation_id = "get_charge_point", .parameters = {charge_point_id()},
         .responses = {{"200", "Charge point details", envelope("ChargePointDto")}, {"404", "Not found", {}}}},
        {.method = Method::Delete, .path = "/api/v1/charge-points/{charge_point_id}", .tag = kTag,
         .operation_id = "delete_charge_point", .parameters = {charge_point_id()},
         .responses = {{"200", "Deleted", {}}, {"404", "Not found", {}}}},
        {.method = Method::Get, .path = "/api/v1/charge-points/stats", .tag = kTag,
         .operation_id = "get_charge_point_stats",
         .responses = {{"200", "Stats", envelope("ChargePointStats")}}},
        {.method = Method::Get, .path = "/api/v1/charge-points/online", .tag = kTag,
         .operation_id = "get_online_charge_points",
         .responses = {{"200", "Online IDs", envelope_of_list("String")}}},
        {.method = Method::Put, .path = "/api/v1/charge-points/{charge_point_id}/password", .tag = kTag,
         .operation_id = "set_password", .parameters = {charge_point_id()}, .request = named("SetPasswordRequest"),
         .responses = {{"200", "Password set successfully", envelope("SetPasswordResponse")},
                       {"404", "Charge point not found", {}},
                       {"422", "Validation error", {}}}},
        {.method = Method::Delete, .path = "/api/v1/charge-points/{charge_point_id}/password", .tag = kTag,
         .operation_id = "remove_password", .parameters = {charge_point_id()},
         .responses = {{"200", "Password removed", envelope("SetPasswordResponse")},
                       {"404", "Charge point not found", {}}}},
    };
    docs.components = {
        {"ChargePointDto", charge_point_dto},
        {"ChargePointStats", charge_point_stats},
        {"CreateChargePointRequest", create_charge_point_request},
        {"SetPasswordRequest", set_password_request},
        {"SetPasswordResponse", set_password_response},
    };
    return docs;
}

}  // namespace velkora::http::openapi
