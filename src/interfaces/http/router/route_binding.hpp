#pragma once
// Binding a module's route table to its state: each declaration becomes a route of the router,
// behind the layers its Access names.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/route_decl.hpp"
#include "interfaces/http/router/router.hpp"

#include <memory>
#include <span>

namespace velkora::http {

class RateLimiter;

// The layers of the Access kinds, made once per server start and shared by every route.
class RouteGuards {
public:
    RouteGuards(AuthState auth, std::shared_ptr<RateLimiter> login_limiter);

    // `handler` behind the layers of `access`, outermost first.
    Handler guard(Access access, Handler handler) const;
    const AuthState& auth() const { return auth_; }

private:
    AuthState auth_;
    Middleware login_limit_;
    Middleware authenticated_;
    Middleware any_role_;
};

namespace detail {
// The state's owner stays in the handler's frame for as long as the request runs.
template <class State>
boost::asio::awaitable<Response> run_with(std::shared_ptr<const State> state, RouteHandler<State> handler,
                                          Request& request) {
    co_return co_await handler(*state, request);
}
}  // namespace detail

template <class State>
void bind_routes(Router& router, std::span<const RouteDecl<State>> routes, std::shared_ptr<const State> state,
                 const RouteGuards& guards) {
    for (const auto& r : routes) {
        Handler handler = [state, fn = r.handler](Request& request) { return detail::run_with(state, fn, request); };
        router.route(r.method, r.path, r.scope, guards.guard(r.access, std::move(handler)));
    }
}

}  // namespace velkora::http
