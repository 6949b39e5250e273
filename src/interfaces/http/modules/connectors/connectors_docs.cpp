// Documentation of the connector endpoints (records, pricing, counters) and their bodies.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/connectors/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// OpenAPI tools group operations by tag, so the operations below appear together under this name.
constexpr std::string_view kTag = "Connectors";

Parameter charge_point_id() { return path_param("charge_point_id", "Charge point ID"); }
// Describes the same path parameter as connector_id() below; only the description text differs.
// Reading and deleting a connector use this one, while pricing, totals and shift reset use the
// other. The name must match the placeholder in the path.
Parameter connector_number() { return path_param("connector_id", "Connector number", uint32_schema()); }
Parameter connector_id() { return path_param("connector_id", "Connector ID", uint32_schema()); }

}  // namespace

// Fills the catalog entry for the connector endpoints and binds no handlers. The same paths,
// operation ids and responses also stand in the table of connector_routes(), so a change to an
// endpoint touches both places.
ModuleDocs connectors_docs() {
    ModuleDocs docs;
    // Designated initializers must keep the declaration order of the members, and a member left
    // out takes its default: list_connectors gives no summary or request. The last operation has
    // no parameters because its path has no placeholder. A response whose third field is {} names
    // no schema, as with the 404 answers and the 200 of delete_connector.
    docs.operations = {
        {.method = Method::Get, .path = "/api/v1/charge-points/{charge_point_id}/connectors", .tag = kTag,
         .operation_id = "list_connectors", .parameters = {charge_point_id()},
         .responses = {{"200", "List of connectors", envelope_of_list("ConnectorDto")}, {"404", "Not found", {}}}},
        {.method = Method::Get, .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}",
         .tag = kTag, .operation_id = "get_connector", .parameters = {charge_point_id(), connector_number()},
         .responses = {{"200", "Connector details", envelope("ConnectorDto")}, {"404", "Not found", {}}}},
        {.method = Method::Post, .path = "/api/v1/charge-points/{charge_point_id}/connectors", .tag = kTag,
         .operation_id = "create_connector", .parameters = {charge_point_id()},
         .request = named("CreateConnectorRequest"),
         .responses = {{"201", "Connector created", envelope("ConnectorDto")},
                       {"404", "Not found", {}},
                       {"409", "Already exists", {}}}},
        {.method = Method::Delete, .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}",
         .tag = kTag, .operation_id = "delete_connector", .parameters = {charge_point_id(), connector_number()},
         .responses = {{"200", "Deleted", {}}, {"404", "Not found", {}}, {"409", "Connector in use", {}}}},
        {.method = Method::Put, .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/pricing",
         .tag = kTag, .operation_id = "update_connector_pricing",
         .summary = "Update connector pricing (price per kWh + currency)",
         .parameters = {charge_point_id(), connector_id()}, .request = named("UpdateConnectorPricingRequest"),
         .responses = {{"200", "Pricing updated", envelope("String")},
                       {"404", "Charge point or connector not found", {}}}},
        {.method = Method::Get, .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/totals",
         .tag = kTag, .operation_id = "get_connector_totals",
         .summary = "Get connector totalizers (lifetime + shift counters)",
         .parameters = {charge_point_id(), connector_id()},
         .responses = {{"200", "Connector totals", envelope("ConnectorTotalsResponse")}, {"404", "Not found", {}}}},
        {.method = Method::Post,
         .path = "/api/v1/charge-points/{charge_point_id}/connectors/{connector_id}/reset-shift", .tag = kTag,
         .operation_id = "reset_connector_shift", .summary = "Reset a single connector's shift counters",
         .parameters = {charge_point_id(), connector_id()},
         .responses = {{"200", "Shift counters reset", envelope("String")}, {"404", "Not found", {}}}},
        {.method = Method::Post, .path = "/api/v1/charge-points/reset-all-shifts", .tag = kTag,
         .operation_id = "reset_all_shifts", .summary = "Reset ALL connectors' shift counters across all charge points",
         .responses = {{"200", "All shift counters reset", envelope("String")}}},
    };
    // The operations above refer to schemas by name, so a body such as CreateConnectorRequest
    // needs a component of exactly that name. These records supply the two request bodies and the
    // totals; ConnectorDto is a charge_points type and is not among them.
    docs.components = connectors::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
