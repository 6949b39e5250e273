#pragma once
// GET /api/v1/notifications/ws: the live-events socket on the REST port. It takes the same
// credentials as the rest of /api/v1; browsers, which cannot set headers on a WebSocket, may pass
// them as the `token` query parameter instead.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/route_decl.hpp"

#include <chrono>
#include <memory>
#include <span>

namespace velkora::app {
class EventBus;
}

namespace velkora::http {

// Open sockets are connections of the HTTP server: its stop closes them and waits for them.
struct NotificationState {
    std::shared_ptr<app::EventBus> event_bus;
    // Re-run on an open socket's credential, as on a new request (notification_routes sets it).
    Middleware credential_check = nullptr;
    std::chrono::milliseconds credential_check_interval{1000};
};

// The state of one server start: its credential check re-runs `auth`'s on every open socket.
NotificationState notification_state(std::shared_ptr<app::EventBus> event_bus, const AuthState& auth);

// Without an Authorization or X-API-Key header, a `token` query value becomes the credential: an
// API key as it is, anything else as a bearer token.
Middleware query_token_middleware();

// GET "/api/v1/notifications/ws" (upgrade check, the `charge_point_id` / `event_types` filter, then
// the socket), behind `query_token_middleware` and authentication; not in the document (a socket).
std::span<const RouteDecl<NotificationState>> notification_routes();

}  // namespace velkora::http
