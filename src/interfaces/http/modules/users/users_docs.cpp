// Documentation of the user management endpoints and their bodies.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/users/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// Spelled exactly like the "Users" entry of the tag table in api_doc.cpp, because OpenAPI joins an
// operation to its tag's description by name.
constexpr std::string_view kTag = "Users";

// Shared by the three operations whose path contains {id}; path_param marks it as a path parameter
// and gives it a string schema by default.
Parameter user_id() { return path_param("id", "User ID"); }

}  // namespace

// Pairs the endpoint descriptions with the record schemas they name. Bodies are given by component
// name only: envelope("UserDto") stands for the component ApiResponse_UserDto, and
// paginated("UserDto") for PaginatedResponse_UserDto.
ModuleDocs users_docs() {
    ModuleDocs docs;
    // The routes in handlers.cpp carry the same paths, operation ids and statuses, so a change to
    // one table has to be repeated in the other to keep them equal. A response with {} as its body
    // has kind None and names no schema.
    docs.operations = {
        {.method = Method::Get, .path = "/api/v1/users", .tag = kTag, .operation_id = "list_users",
         .parameters = {query_param("search", "Search by username or email", nullable(string_schema())),
                        query_param("role", "Filter by role (admin, operator, viewer)", nullable(string_schema())),
                        query_param("page", {}, uint32_schema()),
                        query_param("page_size", {}, uint32_schema()),
                        query_param("sort_by", "Sort field (username, email, created_at)", nullable(string_schema()))},
         .responses = {{"200", "User list", paginated("UserDto")}, {"401", "Unauthorized", {}}},
         .security = Security::Bearer},
        {.method = Method::Get, .path = "/api/v1/users/{id}", .tag = kTag, .operation_id = "get_user",
         .parameters = {user_id()},
         .responses = {{"200", "User details", envelope("UserDto")}, {"404", "Not found", {}}},
         .security = Security::Bearer},
        {.method = Method::Post, .path = "/api/v1/users", .tag = kTag, .operation_id = "create_user",
         .request = named("CreateUserRequest"),
         .responses = {{"201", "User created", envelope("UserDto")},
                       {"400", "Validation error", {}},
                       {"409", "Already exists", {}}},
         .security = Security::Bearer},
        {.method = Method::Put, .path = "/api/v1/users/{id}", .tag = kTag, .operation_id = "update_user",
         .parameters = {user_id()}, .request = named("UpdateUserRequest"),
         .responses = {{"200", "User updated", envelope("UserDto")}, {"404", "Not found", {}}},
         .security = Security::Bearer},
        {.method = Method::Delete, .path = "/api/v1/users/{id}", .tag = kTag, .operation_id = "delete_user",
         .parameters = {user_id()},
         .responses = {{"200", "User deleted", {}}, {"404", "Not found", {}}},
         .security = Security::Bearer},
    };
    // The names used in the table above have to be spelled as the records' component names.
    docs.components = users::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
