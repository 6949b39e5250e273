#pragma once
// Authentication of protected routes: "Authorization: Bearer <JWT>", or an API key given as the
// whole Authorization value or in "X-API-Key". Admitted requests carry an AuthenticatedUser;
// refused ones get {"error": ..., "success": false} with 401 (403 for role refusals).
#include "infrastructure/crypto/jwt.hpp"
#include "interfaces/http/common/http_message.hpp"
#include "interfaces/http/router/router.hpp"
#include "shared/async/task_group.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::http {

inline constexpr std::string_view kRoleAdmin = "admin";
inline constexpr std::string_view kRoleOperator = "operator";
inline constexpr std::string_view kRoleViewer = "viewer";
inline constexpr std::string_view kApiKeyHeader = "x-api-key";

struct AuthenticatedUser {
    std::string user_id;
    std::string username;  // the key's name for an API key
    std::string role;
    std::optional<std::string> api_key_id;  // absent for a JWT
    std::vector<std::string> scopes = {};   // an API key's, as stored; none for a JWT
    // An API key's expiry (none: it never expires); always none for a JWT.
    std::optional<std::chrono::system_clock::time_point> key_expires_at = std::nullopt;
};

// The scopes routes name. A resource's ":write" also grants its ":read", and an API key holding
// "admin" may call every route its role allows. A key with an empty scope list keeps the operator
// role and is not limited by scopes; JWT callers never are.
namespace scope {
inline constexpr RouteScope charge_points_read{"charge_points:read"};
inline constexpr RouteScope charge_points_write{"charge_points:write"};
inline constexpr RouteScope transactions_read{"transactions:read"};
inline constexpr RouteScope transactions_write{"transactions:write"};
inline constexpr RouteScope id_tags_read{"id_tags:read"};
inline constexpr RouteScope id_tags_write{"id_tags:write"};
inline constexpr RouteScope analytics_read{"analytics:read"};
inline constexpr RouteScope monitoring_read{"monitoring:read"};
inline constexpr RouteScope configuration_read{"configuration:read"};
inline constexpr RouteScope configuration_write{"configuration:write"};
inline constexpr RouteScope api_keys_read{"api_keys:read"};
inline constexpr RouteScope api_keys_write{"api_keys:write"};
// Account administration: only an "admin" key.
inline constexpr RouteScope admin{"admin"};
// The caller's own account: any valid key.
inline constexpr RouteScope own_account{""};
}  // namespace scope

// Whether a key with `held` scopes may call a route that needs `needed` (an empty `held` list
// may call every route).
bool scopes_allow(const std::vector<std::string>& held, std::string_view needed);

enum class AuthError {
    missing_token,
    invalid_token,
    token_expired,
    insufficient_permissions,
    invalid_credentials,
    user_not_found,
    invalid_api_key,
};

unsigned auth_error_status(AuthError error);
std::string_view auth_error_text(AuthError error);
// The complete answer: status and {"error": text, "success": false}, nothing else.
Response auth_error_response(AuthError error);

// What the middleware reads of an api_keys row.
struct ApiKeyRecord {
    std::string id;
    std::string name;
    std::optional<std::string> user_id;
    std::string scopes;  // stored JSON text: an array of strings
    bool is_active = false;
    std::optional<std::chrono::system_clock::time_point> expires_at;
};

// What the middleware reads of a users row (an API key's owner).
struct UserRecord {
    std::string id;
    std::string username;
    std::string role;
    bool is_active = false;
    // The last password change or disabling: a token without a generation issued in an earlier
    // second is refused.
    std::optional<std::chrono::system_clock::time_point> credentials_changed_at = std::nullopt;
    // A token that carries a generation is valid only while it equals this one.
    std::int64_t credentials_generation = 0;
};

// The lookups the middleware needs; the server start backs it with the database. A failed
// lookup is an error text (the key is then refused like an unknown one).
class AuthStore {
public:
    virtual ~AuthStore() = default;
    virtual boost::asio::awaitable<std::expected<std::optional<ApiKeyRecord>, std::string>> find_api_key_by_hash(
        std::string key_hash) = 0;
    virtual boost::asio::awaitable<std::expected<std::optional<UserRecord>, std::string>> find_user_by_id(
        std::string user_id) = 0;
    // Sets last_used_at of the key; run in the background, its outcome is not awaited by requests.
    virtual boost::asio::awaitable<void> touch_api_key(std::string key_id, std::chrono::system_clock::time_point when) = 0;
};

struct AuthState {
    infra::crypto::JwtConfig jwt_config;
    std::shared_ptr<AuthStore> store;
    // The owner's tasks: the background last-used update is counted here so a stop waits for it.
    std::optional<shared::TaskGroup> tasks = std::nullopt;
};

// viewer_read_only: a "viewer" may only GET/HEAD; other methods answer 403. any_role: for the
// routes on a caller's own account (change of one's own password).
enum class RolePolicy { viewer_read_only, any_role };

// An API key limited by scopes may only call a route whose RouteScope (set by the router) it
// holds; a route that names none is refused to it.
Middleware auth_middleware(AuthState state, RolePolicy policy = RolePolicy::viewer_read_only);

// The identity of a valid API key, or nothing when it is refused for any reason. Starts the
// background last-used update for an accepted key.
boost::asio::awaitable<std::optional<AuthenticatedUser>> try_api_key_auth(std::shared_ptr<AuthStore> store,
                                                                          std::string_view key,
                                                                          const shared::TaskGroup* tasks = nullptr);

// viewer < operator < admin; an unknown role ranks lowest.
int role_rank(std::string_view role);

const AuthenticatedUser* authenticated_user(const Request& request);

// For role-restricted operations: nothing when the caller's role is one of `roles`, else the
// 403 answer (401 "Missing authentication token" when the request carries no identity).
std::optional<Response> require_role(const Request& request, std::initializer_list<std::string_view> roles);

}  // namespace velkora::http
