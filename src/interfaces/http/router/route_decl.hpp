#pragma once
// A REST route is declared once, in its module's table: how it is served (method, path, who may
// call it, the API-key scope, the handler) and how it is documented (tag, operation id, its path
// and query parameters, body and answers). The router binds each table to its module's state
// (route_binding.hpp); the OpenAPI document reads the same tables without any state.
#include "interfaces/http/common/http_message.hpp"
#include "interfaces/http/openapi/model.hpp"
#include "interfaces/http/router/router.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velkora::http {

// Who may call a route, and the layers that say so (route_binding.cpp), outermost first.
enum class Access : std::uint8_t {
    open,             // anyone (health, metrics, the documentation)
    login_limited,    // anyone, each call counted against the login limit (login, registration)
    authenticated,    // a JWT or API key; viewers may only read
    own_account,      // a JWT or API key of any role: the caller's own account
    password_change,  // a signed-in user (any role; an API key is refused), each try counted against the login limit
    administrator,    // as authenticated, and only an administrator
    live_events,      // as authenticated, the credential also taken from `?token=` (browsers' sockets)
};

// The parameters of one query record (its `parameters()`, made from its field table).
using QueryParameters = std::vector<openapi::Parameter> (*)();

struct RouteDoc {
    std::string_view tag;
    std::string_view operation_id;  // empty: served, but left out of the document
    std::string_view summary{};
    std::string_view description{};
    std::vector<openapi::Parameter> path_params{};  // one per placeholder of the path, in its order
    std::vector<QueryParameters> query{};           // the query records the handler reads, in order
    std::string_view request{};                     // the body's component; empty when none
    std::vector<openapi::ResponseDoc> responses;
    openapi::Security security = openapi::Security::BearerOrApiKey;
};

// A route without its handler: what the document and the tests read.
struct RouteInfo {
    std::string_view method;  // "GET", "POST", "PUT", "DELETE"
    std::string_view path;    // as served: "/api/v1/transactions/{id}"
    std::optional<RouteScope> scope;
    Access access = Access::authenticated;
    RouteDoc doc;
};

template <class State>
using RouteHandler = boost::asio::awaitable<Response> (*)(const State&, Request&);

template <class S>
struct RouteDecl {
    using State = S;

    std::string_view method;
    std::string_view path;
    std::optional<RouteScope> scope{};  // the API-key scope; none for the routes no key is asked for
    RouteHandler<S> handler = nullptr;
    // No default here: g++ 12 crashes on one (nothrow_spec_p); a route without a document says `.doc = {}`.
    RouteDoc doc;
    Access access = Access::authenticated;

    RouteInfo info() const { return {method, path, scope, access, doc}; }
};

}  // namespace velkora::http
