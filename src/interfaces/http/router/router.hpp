#pragma once
// Routes by method and path pattern. Patterns are "/"-separated segments: literals,
// "{name}" (exactly one segment) and a final "{*name}" (the rest, one segment or more).
// A literal segment beats a placeholder. A path that matches no route answers 404, a known path
// with an unrouted method 405 with an "allow" header; both with an empty body.
#include "interfaces/http/common/http_message.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkora::http {

// The API-key scope a route needs ("charge_points:read"), named where the route is declared. The
// router hands it to the request's extensions; the authentication layer checks it.
struct RouteScope {
    std::string_view name;
};

class Router {
public:
    Router();
    ~Router();
    Router(Router&&) noexcept;
    Router& operator=(Router&&) noexcept;

    // Throws std::logic_error for a malformed pattern or a method+path routed twice.
    Router& route(std::string_view method, std::string_view pattern, Handler handler);
    Router& get(std::string_view pattern, Handler h) { return route("GET", pattern, std::move(h)); }
    Router& post(std::string_view pattern, Handler h) { return route("POST", pattern, std::move(h)); }
    Router& put(std::string_view pattern, Handler h) { return route("PUT", pattern, std::move(h)); }
    Router& patch(std::string_view pattern, Handler h) { return route("PATCH", pattern, std::move(h)); }
    Router& del(std::string_view pattern, Handler h) { return route("DELETE", pattern, std::move(h)); }

    // The same for an authenticated route, with the scope an API key needs for it.
    Router& route(std::string_view method, std::string_view pattern, RouteScope scope, Handler handler);
    Router& get(std::string_view pattern, RouteScope s, Handler h) { return route("GET", pattern, s, std::move(h)); }
    Router& post(std::string_view pattern, RouteScope s, Handler h) { return route("POST", pattern, s, std::move(h)); }
    Router& put(std::string_view pattern, RouteScope s, Handler h) { return route("PUT", pattern, s, std::move(h)); }
    Router& patch(std::string_view pattern, RouteScope s, Handler h) { return route("PATCH", pattern, s, std::move(h)); }
    Router& del(std::string_view pattern, RouteScope s, Handler h) { return route("DELETE", pattern, s, std::move(h)); }
    // A route that names a scope when `scope` is set (a declared route, route_decl.hpp).
    Router& route(std::string_view method, std::string_view pattern, std::optional<RouteScope> scope, Handler handler);

    // Wraps every route added so far (a group's own layer, such as authentication). Routes added
    // later are not wrapped; unmatched paths never see it.
    Router& layer(Middleware middleware);

    // Adds `group`'s routes under `prefix` (a group route "/" becomes the prefix itself), with
    // the layers the group already has.
    Router& nest(std::string_view prefix, Router group);
    Router& merge(Router other);

    // Matches the request: sets its `matched_route`, `params` and the route's RouteScope (when it
    // names one) and returns the handler to run
    // (the route's own, or one that answers 404/405). The router must outlive the returned
    // reference; it is not changed once serving starts.
    const Handler& resolve(Request& request) const;

private:
    Router& add(std::string_view method, std::string_view pattern, Handler handler, std::optional<std::string> scope);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The served application: resolves the route first (so every layer can see the matched route),
// then runs `layers` (outermost first) around the resolved handler.
Handler make_service(std::shared_ptr<const Router> router, std::vector<Middleware> layers_outermost_first);

}  // namespace velkora::http
