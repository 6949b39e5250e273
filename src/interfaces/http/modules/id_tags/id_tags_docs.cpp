// Documentation of the id-tag endpoints, their bodies and the list's query parameters.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// Repeats the fields of ListIdTagsParams by hand, so a change to that query table has to be made
// here as well. The three filters are nullable because leaving one out means no filtering; page
// and page_size are not, since they fall back to defaults.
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

// Used by the operations whose path contains {id_tag}; listing and creating have no such
// placeholder.
Parameter id_tag() { return path_param("id_tag", "IdTag value"); }

}  // namespace

// Describes the same operations as id_tag_routes, so methods, paths, operation ids and answers
// have to be kept in step between the two. Bodies and answers refer to records by name only.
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
    // Supplies the schemas behind the names used above. A record renamed in its field table would
    // leave those references without a target.
    docs.components = id_tags::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
