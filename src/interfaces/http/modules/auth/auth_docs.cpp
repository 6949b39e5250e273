// Documentation of login, registration, the caller's own record and the password change.
// The records' schemas come from their field tables in dto.cpp.
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

// Set on all four operations below, so that the document groups them under one heading.
constexpr std::string_view kTag = "Authentication";

}  // namespace

// Builds the auth part of the API document: the operations and the schemas they refer to by name.
// Login and registration are marked Security::None because their callers hold no token yet; the
// other two ask for a bearer token.
ModuleDocs auth_docs() {
    ModuleDocs docs;
    // The names given to named() and envelope() must match the record names in the field tables,
    // so a record renamed there has to be renamed here too.
    docs.operations = {
        {.method = Method::Post, .path = "/api/v1/auth/login", .tag = kTag, .operation_id = "login",
         .request = named("LoginRequest"),
         .responses = {{"200", "Successful login", envelope("LoginResponse")}, {"401", "Invalid credentials", {}}},
         .security = Security::None},
        {.method = Method::Post, .path = "/api/v1/auth/register", .tag = kTag, .operation_id = "register",
         .request = named("RegisterRequest"),
         .responses = {{"201", "User created", envelope("UserInfo")},
                       {"400", "Validation error", {}},
                       {"409", "User already exists", {}}},
         .security = Security::None},
        {.method = Method::Get, .path = "/api/v1/auth/me", .tag = kTag, .operation_id = "get_current_user",
         .responses = {{"200", "Current user info", envelope("UserInfo")}, {"401", "Not authenticated", {}}},
         .security = Security::Bearer},
        {.method = Method::Post, .path = "/api/v1/auth/change-password", .tag = kTag,
         .operation_id = "change_password", .request = named("ChangePasswordRequest"),
         .responses = {{"200", "Password changed", {}},
                       {"400", "New password too short", {}},
                       {"401", "Invalid current password", {}}},
         .security = Security::Bearer},
    };
    // Built from the field tables of the bodies, so a field added there reaches the schemas
    // without an edit here.
    docs.components = auth::documented_records();
    return docs;
}

}  // namespace velkora::http::openapi
