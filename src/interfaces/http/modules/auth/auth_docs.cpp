// Documentation of login, registration, the caller's own record and the password change.
#include "interfaces/http/openapi/catalog.hpp"

namespace velkora::http::openapi {

namespace {

Schema login_request() {
    return object({}, {required("username", string_schema()), required("password", string_schema())});
}

Schema register_request() {
    return object({}, {
        required("username", string_schema()),
        required("email", string_schema()),
        required("password", string_schema()),
    });
}

Schema change_password_request() {
    return object({}, {required("current_password", string_schema()), required("new_password", string_schema())});
}

Schema user_info() {
    return object({}, {
        required("id", string_schema()),
        required("username", string_schema()),
        required("email", string_schema()),
        required("role", string_schema()),
    });
}

Schema login_response() {
    return object({}, {
        required("token", string_schema()),
        required("token_type", string_schema()),
        required("expires_in", int64_schema()),
        required("user", ref("UserInfo")),
    });
}

constexpr std::string_view kTag = "Authentication";

}  // namespace

ModuleDocs auth_docs() {
    ModuleDocs docs;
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
    docs.components = {
        {"LoginRequest", login_request},     {"LoginResponse", login_response},
        {"RegisterRequest", register_request}, {"UserInfo", user_info},
        {"ChangePasswordRequest", change_password_request},
    };
    return docs;
}

}  // namespace velkora::http::openapi
