// Documentation of the id-tag endpoints, their bodies and the list's query parameters.
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// The time fields are text as stored, hence no "date-time" format.
Schema id_tag_dto() {
    return object({}, {
        required("id_tag", string_schema()),
        optional("parent_id_tag", string_schema()),
        required("status", string_schema()),
        optional("user_id", string_schema()),
        optional("name", string_schema()),
        optional("expiry_date", string_schema()),
        optional("max_active_transactions", int32_schema()),
        required("is_active", boolean_schema()),
        required("created_at", string_schema()),
        required("updated_at", string_schema()),
        optional("last_used_at", string_schema()),
    });
}

Schema create_id_tag_request() {
    return object({}, {
        required("id_tag", string_schema()),
        optional("parent_id_tag", string_schema()),
        defaulted("status", string_schema()),
        optional("user_id", string_schema()),
        optional("name", string_schema()),
        optional("expiry_date", string_schema()),
        optional("max_active_transactions", int32_schema()),
    });
}

Schema update_id_tag_request() {
    return object({}, {
        optional("parent_id_tag", string_schema()),
        optional("status", string_schema()),
        optional("user_id", string_schema()),
        optional("name", string_schema()),
        optional("expiry_date", string_schema()),
        optional("max_active_transactions", int32_schema()),
        optional("is_active", boolean_schema()),
    });
}

std::vector<Parameter> list_id_tags_params() {
    return {
        query_param("status", {}, nullable(string_schema())),
        query_param("is_active", {}, nullable(boolean_schema())),
        query_param("user_id", {}, nullable(string_schema())),
        query_param("page", {}, uint64_schema()),
        query_param("page_size", {}, uint64_schema()),
    };
}

constexpr std::string_view kTag = "IdTags";

Parameter id_tag() { return path_param("id_tag", "IdTag value"); }

}  // namespace

ModuleDocs id_tags_docs() {
    ModuleDocs docs;
    docs.operations = {
        {.method = Method::Get, .path = "/api/v1/id-tags", .tag = kTag, .operation_id = "list_id_tags",
         .parameters = list_id_tags_params(),
         .responses = {{"200", "IdTag list", paginated("IdTagDto")}}},
        {.method = Method::Get, .path = "/api/v1/id-tags/{id_tag}", .tag = kTag, .operation_id = "get_id_tag",
         .parameters = {id_tag()},
         .responses = {{"200", "IdTag details", envelope("IdTagDto")}, {"404", "Not found", {}}}},
        {.method = Method::Post, .path = "/api/v1/id-tags", .tag = kTag, .operation_id = "create_id_tag",
         .request = named("CreateIdTagRequest"),
         .responses = {{"201", "Created", envelope("IdTagDto")},
                       {"400", "Validation error", {}},
                       {"409", "Already exists", {}}}},
        {.method = Method::Put, .path = "/api/v1/id-tags/{id_tag}", .tag = kTag, .operation_id = "update_id_tag",
         .parameters = {id_tag()}, .request = named("UpdateIdTagRequest"),
         .responses = {{"200", "Updated", envelope("IdTagDto")}, {"404", "Not found", {}}}},
        {.method = Method::Delete, .path = "/api/v1/id-tags/{id_tag}", .tag = kTag, .operation_id = "delete_id_tag",
         .parameters = {id_tag()},
         .responses = {{"200", "Deleted", {}}, {"404", "Not found", {}}}},
        {.method = Method::Post, .path = "/api/v1/id-tags/{id_tag}/block", .tag = kTag, .operation_id = "block_id_tag",
         .parameters = {id_tag()},
         .responses = {{"200", "Blocked", envelope("IdTagDto")}, {"404", "Not found", {}}}},
        {.method = Method::Post, .path = "/api/v1/id-tags/{id_tag}/unblock", .tag = kTag,
         .operation_id = "unblock_id_tag", .parameters = {id_tag()},
         .responses = {{"200", "Unblocked", envelope("IdTagDto")}, {"404", "Not found", {}}}},
    };
    docs.components = {{"IdTagDto", id_tag_dto},
                       {"CreateIdTagRequest", create_id_tag_request},
                       {"UpdateIdTagRequest", update_id_tag_request}};
    return docs;
}

}  // namespace velkora::http::openapi
