// Documentation of the charge-point endpoints (records, statistics, station passwords) and
// their bodies.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

constexpr std::string_view kTag = "Charge Points";

// The name must equal the placeholder in the paths below, as OpenAPI matches path parameters to
// the template by name. The four operations on a single station share it.
Parameter charge_point_id() { return path_param("charge_point_id", "Charge point ID"); }

}  // namespace

// Builds the station part of the API document: operations for the records, the counters, the
// online list and the station passwords, followed by the schemas of their bodies. Unlike the auth
// operations, none of these sets .security, so they take the default of the operation type.
ModuleDocs charge_points_docs() {
    ModuleDocs docs;
    // The list is paged only on request. With neither parameter the whole list is returned; with
    // page=3 alone the default of 50 applies, which means stations 101 to 150. Refusals differ by
    // cause: 409 stands for a conflict with what is stored or running, such as an id already taken
    // or a transaction in progress, and 422 for a body that breaks a rule.
    docs.operations = {
        {.method = Method::Get, .path = "/api/v1/charge-points", .tag = kTag, .operation_id = "list_charge_points",
         .parameters = {query_param("page", "With limit or alone: only this page of the list (default 1)", uint32_schema()),
                        query_param("limit", "Stations a page (default 50); without page or limit, the whole list",
                                    uint32_schema())},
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
         .responses = {{"200", "Deleted", {}}, {"404", "Not found", {}}, {"409", "Transaction in progress", {}}}},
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
    // Supplies the records that the operations name. ConnectorDto is not named by an operation,
    // but ChargePointDto refers to it, so it has to be among them.
    docs.components = charge_points::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
