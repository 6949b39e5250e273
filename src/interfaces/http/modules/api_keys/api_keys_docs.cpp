// Documentation of the API-key endpoints and their bodies.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// Same text as the tag in this module's handlers.cpp, which has its own constant.
constexpr std::string_view kTag = "API Keys";

}  // namespace

ModuleDocs api_keys_docs() {
    ModuleDocs docs;
    // Request and response names must match those given in the describe tables of dto.cpp. The
    // listing uses envelope_of_list because its data is an array of keys, while creation returns a
    // single record. Revocation declares no body schema for its 200 answer.
    docs.operations = {
        {.method = Method::Post, .path = "/api/v1/api-keys", .tag = kTag, .operation_id = "create_api_key",
         .request = named("CreateApiKeyRequest"),
         .responses = {{"201", "API key created", envelope("CreatedApiKeyResponse")}, {"401", "Unauthorized", {}}},
         .security = Security::Bearer},
        {.method = Method::Get, .path = "/api/v1/api-keys", .tag = kTag, .operation_id = "list_api_keys",
         .responses = {{"200", "List of API keys", envelope_of_list("ApiKeyResponse")}, {"401", "Unauthorized", {}}},
         .security = Security::Bearer},
        {.method = Method::Delete, .path = "/api/v1/api-keys/{id}", .tag = kTag, .operation_id = "revoke_api_key",
         .parameters = {path_param("id", "API key ID")},
         .responses = {{"200", "API key revoked", {}}, {"404", "Not found", {}}},
         .security = Security::Bearer},
    };
    // Brings in the request body's schema along with the two responses, since the operations above
    // refer to them by name.
    docs.components = api_keys::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
