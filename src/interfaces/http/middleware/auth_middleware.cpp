/*
 * Identifies the caller of a protected route from a JWT or an API key and decides whether the
 * request goes on to its handler. Both kinds of credential are checked against the store on each
 * request, so a disabled account or lowered role takes effect at once. The result is one
 * AuthenticatedUser, which then passes the viewer rule and, for keys with scopes, the route's
 * scope. It is stored in the request's extensions before the handler runs, where require_role
 * later finds it. Refusals share one JSON shape.
 */
#include "interfaces/http/middleware/auth_middleware.hpp"

#include "infrastructure/crypto/api_key.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace velkora::http {

namespace crypto = infra::crypto;

namespace {

// Matched exactly, including case and the single space; the length also serves to cut the token
// out of the header.
constexpr std::string_view kBearer = "Bearer ";

std::vector<std::string> read_scopes(const std::string& text) {
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_array() || !std::ranges::all_of(parsed, [](const auto& s) { return s.is_string(); })) return {};
    return parsed.get<std::vector<std::string>>();
}

bool is_read_only(std::string_view method) { return method == "GET" || method == "HEAD" || method == "OPTIONS"; }

// A token with a generation is void once a password change or disabling raised the account's. One
// without (issued before generations existed) is judged by `iat`, which counts whole seconds: a
// token issued in the second of the change itself is kept, so a sign-in right after it works.
bool issued_before_change(const crypto::TokenClaims& claims, const UserRecord& account) {
    if (claims.gen) return *claims.gen != account.credentials_generation;
    if (!account.credentials_changed_at) return false;
    // Rounding down puts the change on the same scale as iat: for a change at 100.7 s, iat 100 is
    // kept and iat 99 is refused.
    const auto changed = std::chrono::floor<std::chrono::seconds>(*account.credentials_changed_at);
    return claims.iat < changed.time_since_epoch().count();
}

}  // namespace

unsigned auth_error_status(AuthError error) {
    switch (error) {
        case AuthError::insufficient_permissions: return 403;
        case AuthError::user_not_found: return 404;
        default: return 401;
    }
}

std::string_view auth_error_text(AuthError error) {
    switch (error) {
        case AuthError::missing_token: return "Missing authentication token";
        case AuthError::invalid_token: return "Invalid authentication token";
        case AuthError::token_expired: return "Token has expired";
        case AuthError::insufficient_permissions: return "Insufficient permissions";
        case AuthError::invalid_credentials: return "Invalid credentials";
        case AuthError::user_not_found: return "User not found";
        case AuthError::invalid_api_key: return "Invalid API key";
    }
    // Reached only for a value outside the enumerators; with no default label, compilers can warn
    // when a new enumerator lacks a text.
    return "Invalid authentication token";
}

Response auth_error_response(AuthError error) {
    nlohmann::ordered_json body = {{"error", auth_error_text(error)}, {"success", false}};
    return Response::json_text(auth_error_status(error), body.dump());
}

bool scopes_allow(const std::vector<std::string>& held, std::string_view needed) {
    if (held.empty() || needed.empty()) return true;
    if (std::ranges::find(held, kRoleAdmin) != held.end()) return true;
    if (std::ranges::find(held, needed) != held.end()) return true;
    constexpr std::string_view kRead = ":read";
    if (!needed.ends_with(kRead)) return false;
    // For "transactions:read" this builds "transactions:write", so a write scope covers reading.
    // The reverse does not hold, as a needed ":write" has already returned false.
    const std::string write = std::string(needed.substr(0, needed.size() - kRead.size())) + ":write";
    return std::ranges::find(held, write) != held.end();
}

int role_rank(std::string_view role) {
    if (role == kRoleAdmin) return 2;
    if (role == kRoleOperator) return 1;
    // Viewer and unknown roles share rank 0, so neither can be raised by a key's role.
    return 0;
}

// Detached after the request is served; `member` keeps the owner's stop waiting until it ends.
static boost::asio::awaitable<void> touch_last_used(std::shared_ptr<AuthStore> store, std::string id,
                                             std::chrono::system_clock::time_point now,
                                             std::optional<shared::TaskGroup::Member> member) {
    try {
        co_await store->touch_api_key(id, now);
    } catch (...) {
        // the request has been served already; a lost last-used stamp changes nothing
    }
    // Placed after the try block so the group is released whether the update succeeded or threw.
    member.reset();
}

boost::asio::awaitable<std::optional<AuthenticatedUser>> try_api_key_auth(std::shared_ptr<AuthStore> store,
                                                                          std::string_view key,
                                                                          const shared::TaskGroup* tasks) {
    auto row = co_await store->find_api_key_by_hash(crypto::hash_api_key(key));
    // The outer test is a failed lookup, the inner one an unknown key; both look the same to the
    // caller.
    if (!row || !*row) co_return std::nullopt;
    const ApiKeyRecord& api_key = **row;
    auto now = std::chrono::system_clock::now();
    // The comparison is strict, so a key is still accepted at the exact instant of its expiry.
    if (!api_key.is_active || (api_key.expires_at && *api_key.expires_at < now)) co_return std::nullopt;

    // A key acts for its owner and never above the owner's current role; without a live owner
    // it is worthless.
    if (!api_key.user_id) co_return std::nullopt;
    auto owner = co_await store->find_user_by_id(*api_key.user_id);
    if (!owner || !*owner || !(*owner)->is_active) co_return std::nullopt;

    auto scopes = read_scopes(api_key.scopes);
    std::string key_role(std::ranges::find(scopes, kRoleAdmin) != scopes.end() ? kRoleAdmin : kRoleOperator);
    // The lower of the two roles wins. A viewer's key holding "admin" acts as viewer, and an
    // admin's key without that scope acts as operator.
    std::string role = role_rank((*owner)->role) < role_rank(key_role) ? (*owner)->role : key_role;

    // No co_await in this full-expression: g++ 12 destroys temporaries of such expressions twice.
    auto executor = co_await boost::asio::this_coro::executor;
    std::optional<shared::TaskGroup::Member> member;
    // Joining before the spawn means the update is already counted when this coroutine moves on;
    // without a group it runs uncounted.
    if (tasks) member.emplace(tasks->join());
    auto touch = touch_last_used(store, api_key.id, now, std::move(member));
    // Only keys that passed the checks above get here, but the role and scope checks come later,
    // so a request refused by those still stamps the key.
    boost::asio::co_spawn(executor, std::move(touch), boost::asio::detached);

    co_return AuthenticatedUser{*api_key.user_id, api_key.name,        std::move(role),
                                api_key.id,       std::move(scopes), api_key.expires_at};
}

namespace {

// The coroutine keeps its arguments by reference, so the state, request and next handler must
// outlive the awaited result.
boost::asio::awaitable<Response> authenticate(const AuthState& state, RolePolicy policy, Request& request,
                                              const Handler& next) {
    std::optional<AuthenticatedUser> user;
    auto authorization = request.headers.get("authorization");
    auto api_key_header = request.headers.get(kApiKeyHeader);
    const shared::TaskGroup* tasks = state.tasks ? &*state.tasks : nullptr;

    // Authorization takes precedence: when it is present, X-API-Key is not consulted, even if the
    // first is refused.
    if (authorization) {
        if (!is_visible_ascii(*authorization)) co_return auth_error_response(AuthError::missing_token);
        std::string_view value = *authorization;
        if (value.size() < kBearer.size()) co_return auth_error_response(AuthError::invalid_token);
        if (value.starts_with(crypto::kApiKeyPrefix)) {
            user = co_await try_api_key_auth(state.store, value, tasks);
            if (!user) co_return auth_error_response(AuthError::invalid_api_key);
        } else if (value.starts_with(kBearer)) {
            auto claims = crypto::verify_token(value.substr(kBearer.size()), state.jwt_config);
            if (!claims) co_return auth_error_response(AuthError::invalid_token);
            // Asked only after verify_token has succeeded, so "Token has expired" is not said of a
            // token that failed verification.
            if (claims->is_expired()) co_return auth_error_response(AuthError::token_expired);
            // A token does not outlive what it stood for: the account must still exist and be
            // active, its password unchanged and the account not disabled since the token was
            // issued; its current role applies, not the one the token was issued with.
            auto account = co_await state.store->find_user_by_id(claims->sub);
            // The order matters: each test guards the dereference in the next. A failed lookup, a
            // missing or inactive account and an outdated token all give the same answer.
            if (!account || !*account || !(*account)->is_active || issued_before_change(*claims, **account))
                co_return auth_error_response(AuthError::invalid_token);
            // Without an api_key_id the scope check below is skipped for JWT callers.
            user = AuthenticatedUser{claims->sub, (*account)->username, (*account)->role, std::nullopt};
        } else {
            co_return auth_error_response(AuthError::invalid_token);
        }
    } else if (api_key_header) {
        if (!is_visible_ascii(*api_key_header)) co_return auth_error_response(AuthError::missing_token);
        // Checking the prefix first spares a store lookup for text that cannot be a key.
        if (!api_key_header->starts_with(crypto::kApiKeyPrefix)) co_return auth_error_response(AuthError::invalid_api_key);
        user = co_await try_api_key_auth(state.store, *api_key_header, tasks);
        if (!user) co_return auth_error_response(AuthError::invalid_api_key);
    } else {
        co_return auth_error_response(AuthError::missing_token);
    }

    // Each branch above has either returned or filled user, so it can be dereferenced here. The
    // rule also covers keys whose role was lowered to viewer.
    if (policy == RolePolicy::viewer_read_only && user->role == kRoleViewer && !is_read_only(request.method))
        co_return auth_error_response(AuthError::insufficient_permissions);
    if (user->api_key_id && !user->scopes.empty()) {
        const auto* needed = request.extensions.get<RouteScope>();
        // A route without a RouteScope is refused, while one that names an empty scope is open to
        // the key.
        if (!needed || !scopes_allow(user->scopes, needed->name))
            co_return auth_error_response(AuthError::insufficient_permissions);
    }
    // Must precede next, since handlers read the identity from the extensions; user is moved from
    // and not used afterwards.
    request.extensions.insert(std::move(*user));
    co_return co_await next(request);
}

}  // namespace

Middleware auth_middleware(AuthState state, RolePolicy policy) {
    // The closure owns the state that authenticate refers to, so it has to stay alive until the
    // returned awaitable finishes.
    return [state = std::move(state), policy](Request& request, const Handler& next) {
        return authenticate(state, policy, request, next);
    };
}

const AuthenticatedUser* authenticated_user(const Request& request) { return request.extensions.get<AuthenticatedUser>(); }

// An empty result means the caller may proceed; a response is the refusal to send back.
std::optional<Response> require_role(const Request& request, std::initializer_list<std::string_view> roles) {
    const auto* user = authenticated_user(request);
    if (!user) return auth_error_response(AuthError::missing_token);
    // Roles are matched by name, not by rank: an admin is refused where only "operator" is listed.
    if (std::ranges::find(roles, std::string_view(user->role)) != roles.end()) return std::nullopt;
    return auth_error_response(AuthError::insufficient_permissions);
}

}  // namespace velkora::http
