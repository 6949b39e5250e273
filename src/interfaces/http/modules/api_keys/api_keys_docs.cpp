// Documentation of the API-key endpoints and their bodies.
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// The time fields are RFC 3339 text made by the endpoints, hence no "date-time" format.
Schema api_key_response() {
    return object({}, {
        required("id", string_schema()),
        required("name", string_schema()),
        required("prefix", string_schema()),
        required("scopes", array_of(string_schema())),
        required("is_active", boolean_schema()),
        required("created_at", string_schema()),
        optional("expires_at", string_schema()),
        optional("last_used_at", string_schema()),
    });
}

Schema create_api_key_request() {
    return object({},
                  {
                      required("name", string_schema()),
                      required("scopes", array_of(string_schema())
                                             .describe("Resource scopes such as charge_points:read or "
                                                       "transactions:write (write implies read), or admin; an "
                                                       "empty list keeps the operator role. A key made with an API "
                                                       "key gets no scope beyond that key's own.")),
                      optional("expires_in_days", int64_schema()),
                  },
                  R"({"name":"My Integration","scopes":["charge_points:read","transactions:read"]})");
}

Schema created_api_key_response() {
    return object({}, {required("key", string_schema()), required("api_key", ref("ApiKeyResponse"))});
}

constexpr std::string_view kTag = "API Keys";

}  // namespace

ModuleDocs api_keys_docs() {
    ModuleDocs docs;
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
    docs.components = {{"CreateApiKeyRequest", create_api_key_request},
                       {"ApiKeyResponse", api_key_response},
                       {"CreatedApiKeyResponse", created_api_key_response}};
    return docs;
}

}  // namespace velkora::http::openapi
