/*
 * Lists, creates and revokes the API keys of the authenticated caller. The three handlers first
 * fetch the caller and refuse a request without one, then work under that caller's user id.
 * Listing reads the store directly, while creation and revocation go through the key service.
 * Creation also checks the requested scopes against the caller's role and own scopes, so that a
 * key cannot be used to make a more powerful one.
 */
#include "interfaces/http/modules/api_keys/handlers.hpp"

#include "application/identity/api_key_service.hpp"
#include "domain/storage/api_keys.hpp"
#include "interfaces/http/common/api_response.hpp"
#include "interfaces/http/common/error_status.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/common/path_param.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/api_keys/dto.hpp"

#include <algorithm>

namespace velkora::http::api_keys {

namespace {

// Asking for a scope that grants administration needs an administrator.
bool asks_for_admin(const std::vector<std::string>& scopes) {
    // This is a substring test, so a scope that merely contains the admin role's text counts as
    // well. An empty list gives false here and is dealt with by exceeds_caller.
    return std::ranges::any_of(scopes, [](const std::string& s) { return s.find(kRoleAdmin) != std::string::npos; });
}

// A key limited by scopes makes keys only within its own scopes: never an unlimited (empty) list.
bool exceeds_caller(const AuthenticatedUser& caller, const std::vector<std::string>& scopes) {
    // The limit applies to callers who came in with a key that has scopes. Someone without a key,
    // or with a key whose scope list is empty, passes this test.
    if (!caller.api_key_id || caller.scopes.empty()) return false;
    // An empty request means no scope limit, which is wider than a limited key may grant, so it is
    // refused unless the caller's scopes include the admin one.
    if (scopes.empty()) return std::ranges::find(caller.scopes, kRoleAdmin) == caller.scopes.end();
    // One scope outside the caller's own is enough to refuse the whole list: a key holding
    // charge_points:read that asks for charge_points:read and transactions:read is turned down for
    // the second. An empty string is refused without consulting scopes_allow.
    return std::ranges::any_of(scopes, [&](const std::string& s) { return s.empty() || !scopes_allow(caller.scopes, s); });
}

Response not_authenticated() { return auth_error_response(AuthError::missing_token); }

// The caller's mistakes in the rule's own words; a storage failure as it is displayed.
Response failure(const shared::DomainError& error) {
    // Storage errors are sorted out first and take the general path. What remains keeps its
    // message, except NotFound, which gets a fixed text.
    if (error.is_storage_error()) return error_response(error);
    if (error.is(shared::DomainError::Kind::NotFound)) return error_response(404, "API key not found");
    return error_response(status_for(error), error.message());
}

boost::asio::awaitable<Response> list_api_keys(const ApiKeyHandlerState& state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return not_authenticated();
    // The query is bound to the caller's user id, taken from the authentication and not from the
    // request's parameters.
    auto keys = co_await state.store->run<domain::storage::api_keys::ListByUser>(caller->user_id);
    if (!keys) co_return failure(keys.error());
    std::vector<ApiKeyResponse> shown;
    shown.reserve(keys->size());
    // Converting each row before it enters the envelope keeps the answer to the fields
    // ApiKeyResponse has.
    for (const auto& key : *keys) shown.push_back(ApiKeyResponse::of(key));
    co_return ApiResponse<std::vector<ApiKeyResponse>>::success(std::move(shown)).into_response(200);
}

boost::asio::awaitable<Response> create_api_key(const ApiKeyHandlerState& state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return not_authenticated();
    auto body = read_json<CreateApiKeyRequest>(request);
    if (!body) co_return std::move(body.error());
    // The two tests cover different callers. The first concerns the role of a non-administrator;
    // the second binds a scoped key whatever its owner's role, so an administrator's key limited
    // to charge_points:read still cannot make an unlimited one. Both must run before the scopes
    // are moved into create() below.
    if ((caller->role != kRoleAdmin && asks_for_admin(body->scopes)) || exceeds_caller(*caller, body->scopes))
        co_return auth_error_response(AuthError::insufficient_permissions);

    std::optional<shared::UtcTime> not_after;
    // Passes on the expiry of the key the caller used, and stays empty if there is none. The cast
    // drops a fraction finer than UtcTime can hold, so a present-day time is never rounded to a
    // later one.
    if (caller->key_expires_at) not_after = std::chrono::time_point_cast<shared::UtcTime::duration>(*caller->key_expires_at);
    auto created = co_await state.keys->create(caller->user_id, std::move(body->name), std::move(body->scopes),
                                                body->expires_in_days, not_after);
    if (!created) co_return failure(created.error());
    // The full key is moved out while the stored row is converted separately. This answer is where
    // the caller receives the key's text; the listing shows the prefix.
    CreatedApiKeyResponse answer{std::move(created->key), ApiKeyResponse::of(created->stored)};
    co_return ApiResponse<CreatedApiKeyResponse>::success(std::move(answer)).into_response(201);
}

boost::asio::awaitable<Response> revoke_api_key(const ApiKeyHandlerState& state, Request& request) {
    const auto* caller = authenticated_user(request);
    if (!caller) co_return not_authenticated();
    auto id = path_text(request, "id");
    if (!id) co_return std::move(id.error());
    // The caller's user id goes along with the key id, so the service has both the key to revoke
    // and the user asking for it.
    auto revoked = co_await state.keys->revoke(std::move(*id), caller->user_id);
    if (!revoked) co_return failure(revoked.error());
    // Success is an envelope with empty data and status 200, matching the documented answer,
    // rather than a 204 without a body.
    co_return ApiResponse<>::success({}).into_response(200);
}

constexpr std::string_view kTag = "API Keys";

}  // namespace

// The span refers to a static vector that is built on the first call and stays alive afterwards,
// so callers may keep it.
std::span<const RouteDecl<ApiKeyHandlerState>> api_key_routes() {
    using namespace openapi;
    // Creating and revoking need the write scope and listing the read scope. This comes on top of
    // the handlers' own checks: the route scope governs use of the endpoint, while create_api_key
    // decides which scopes may be handed out.
    static const std::vector<RouteDecl<ApiKeyHandlerState>> routes = {
        {.method = "POST", .path = "/api/v1/api-keys", .scope = scope::api_keys_write, .handler = &create_api_key,
         .doc = {.tag = kTag, .operation_id = "create_api_key", .request = "CreateApiKeyRequest",
                 .responses = {{"201", "API key created", envelope("CreatedApiKeyResponse")},
                               {"401", "Unauthorized", {}}},
                 .security = Security::Bearer}},
        {.method = "GET", .path = "/api/v1/api-keys", .scope = scope::api_keys_read, .handler = &list_api_keys,
         .doc = {.tag = kTag, .operation_id = "list_api_keys",
                 .responses = {{"200", "List of API keys", envelope_of_list("ApiKeyResponse")},
                               {"401", "Unauthorized", {}}},
                 .security = Security::Bearer}},
        {.method = "DELETE", .path = "/api/v1/api-keys/{id}", .scope = scope::api_keys_write,
         .handler = &revoke_api_key,
         .doc = {.tag = kTag, .operation_id = "revoke_api_key", .path_params = {path_param("id", "API key ID")},
                 .responses = {{"200", "API key revoked", {}}, {"404", "Not found", {}}},
                 .security = Security::Bearer}},
    };
    return routes;
}

}  // namespace velkora::http::api_keys
