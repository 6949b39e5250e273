/*
 * Opens the live-events WebSocket and supplies the means to check its credential again while it is
 * open. A token in the query is first turned into an Authorization header, so authentication and
 * the later rechecks see one form of credential. open_socket then validates the request, copies
 * what the socket needs and returns a 101 response whose upgrade callback runs the socket. The
 * recheck sends a probe request with the saved headers through an authentication middleware built
 * by notification_state.
 */
#include "interfaces/http/modules/notifications/notifications.hpp"

#include "infrastructure/crypto/api_key.hpp"
#include "interfaces/http/common/query.hpp"
#include "interfaces/http/server/upgrade.hpp"
#include "interfaces/ws/notifications/notification_socket.hpp"
#include "shared/logging/log.hpp"

#include <nlohmann/json.hpp>

namespace velkora::http {

namespace asio = boost::asio;

namespace {

const log::Logger kLog("notifications");

// Tells an absent value from a present one, which is shown quoted.
std::string diagnostic(const std::optional<std::string>& value) {
    if (!value) return "None";
    // Dumping as JSON escapes quotes and control characters, so a client's value stays on one log
    // line, and the replace handler substitutes invalid UTF-8 where dump would otherwise throw.
    // The value CP1 is shown as Some("CP1").
    return "Some(" + nlohmann::json(*value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
}

// The bus, filter and watch are taken by value, so they live in the coroutine's frame after the
// callback has returned. The stream is only referenced and must outlive the socket.
asio::awaitable<void> serve_socket(UpgradedStream& upgraded, std::shared_ptr<app::EventBus> bus,
                                   ws::EventFilter filter, ws::CredentialWatch watch) {
    auto socket = co_await upgraded.accept_websocket();
    co_await ws::handle_notification_socket(std::move(socket), std::move(bus), std::move(filter), upgraded.stop_notice(),
                                            std::move(watch));
}

// The lookups of the authentication layer without the last-used stamp: a periodic check is no use
// of the key.
class RecheckStore final : public AuthStore {
public:
    explicit RecheckStore(std::shared_ptr<AuthStore> inner) : inner_(std::move(inner)) {}
    asio::awaitable<std::expected<std::optional<ApiKeyRecord>, std::string>> find_api_key_by_hash(
        std::string key_hash) override {
        return inner_->find_api_key_by_hash(std::move(key_hash));
    }
    asio::awaitable<std::expected<std::optional<UserRecord>, std::string>> find_user_by_id(std::string user_id) override {
        return inner_->find_user_by_id(std::move(user_id));
    }
    // Completes at once without reaching inner_, which is what keeps rechecks from counting as
    // use.
    asio::awaitable<void> touch_api_key(std::string, std::chrono::system_clock::time_point) override { co_return; }

private:
    std::shared_ptr<AuthStore> inner_;
};

// Takes the place of the route handler in a recheck: its 204 shows that the middleware let the
// probe through.
asio::awaitable<Response> admitted(Request&) { co_return Response::empty(204); }

// The credential headers of the request that opened the socket, put through the same check
// again under the route's scope (a scoped key is refused without it); true while it would still
// be admitted.
asio::awaitable<bool> credential_still_valid(Middleware check, Headers credential, std::optional<std::string> scope) {
    Request probe;
    probe.method = "GET";
    probe.headers = std::move(credential);
    if (scope) probe.extensions.insert(RouteScope{*scope});
    const Handler next = admitted;
    auto response = co_await check(probe, next);
    // Any other status counts as refusal, whatever its cause, so an error response from the check
    // also gives false.
    co_return response.status == 204;
}

// Copies just the credential headers and the scope name, because the watch is used after the
// request has been handled. Without a configured check the watch is empty.
ws::CredentialWatch credential_watch(const NotificationState& state, const Request& request) {
    if (!state.credential_check) return {};
    Headers credential;
    for (auto name : {std::string_view("authorization"), kApiKeyHeader})
        if (auto value = request.headers.get(name)) credential.add(name, *value);
    std::optional<std::string> scope;
    if (const auto* route_scope = request.extensions.get<RouteScope>()) scope.emplace(route_scope->name);
    // The lambda passes copies of its captures to a coroutine that takes them by value, so it can
    // be called again for every interval and each run owns its data.
    return {[check = state.credential_check, credential, scope] { return credential_still_valid(check, credential, scope); },
            state.credential_check_interval};
}

asio::awaitable<Response> open_socket(const NotificationState& state, Request& request) {
    if (!request.websocket_upgrade) co_return Response::text(400, "Expected a WebSocket upgrade request");
    QueryReader reader(request.query());
    ws::EventFilter filter;
    reader.read("charge_point_id", filter.charge_point_id);
    reader.read("event_types", filter.event_types);
    // Checked before the 101 is built, while a bad query can still get an ordinary HTTP error.
    if (reader.error()) co_return query_rejection(*reader.error());

    kLog.info("New notification WebSocket connection: charge_point={}, event_types={}",
              diagnostic(filter.charge_point_id), diagnostic(filter.event_types));
    Response response = Response::empty(101);
    // Runs only after this handler has returned, so it captures values and no reference to state
    // or request.
    response.upgrade = [bus = state.event_bus, filter = std::move(filter),
                        watch = credential_watch(state, request)](UpgradedStream& upgraded) {
        return serve_socket(upgraded, bus, filter, watch);
    };
    co_return response;
}

}  // namespace

Middleware query_token_middleware() {
    return [](Request& request, const Handler& next) -> asio::awaitable<Response> {
        // A credential header that is already present wins, and the query is then not looked at.
        if (!request.headers.contains("authorization") && !request.headers.contains(kApiKeyHeader)) {
            QueryReader reader(request.query());
            std::optional<std::string> token;
            reader.read("token", token);
            // An unreadable query adds no header; the request goes on unchanged and the next layer
            // decides.
            if (token && !reader.error()) {
                // The token abc becomes "Bearer abc", while one that starts with the API key
                // prefix is passed on bare.
                const bool api_key = std::string_view(*token).starts_with(infra::crypto::kApiKeyPrefix);
                request.headers.set("authorization", api_key ? *token : "Bearer " + *token);
            }
        }
        co_return co_await next(request);
    };
}

NotificationState notification_state(std::shared_ptr<app::EventBus> event_bus, const AuthState& auth) {
    NotificationState state{std::move(event_bus)};
    // Same token settings and same underlying store as the given auth, with only the store
    // wrapped. The check interval keeps its default of 1000 ms.
    state.credential_check = auth_middleware(AuthState{auth.jwt_config, std::make_shared<RecheckStore>(auth.store)});
    return state;
}

std::span<const RouteDecl<NotificationState>> notification_routes() {
    static const std::vector<RouteDecl<NotificationState>> routes = {
        {.method = "GET", .path = "/api/v1/notifications/ws", .scope = scope::monitoring_read, .handler = &open_socket,
         .doc = {}, .access = Access::live_events},
    };
    return routes;
}

}  // namespace velkora::http
