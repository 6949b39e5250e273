/*
 * Holds routes as a flat list and, on the first resolve, turns them into a tree with one node per
 * path segment, which is then searched for each request. Adding, wrapping or nesting routes
 * changes the list and drops the tree, so that work belongs before the first request. Resolving
 * picks a node by path alone, then an endpoint by method, and fills in the request's matched
 * route, parameters and scope. The service does this before its layers run and passes the chosen
 * handler to the innermost one through the request's extensions.
 */
#include "interfaces/http/router/router.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace velkora::http {
namespace {

enum class SegmentKind { literal, param, catch_all };

struct Segment {
    SegmentKind kind;
    std::string text;  // literal text or placeholder name
};

// Empty segments are kept: "/a/" gives "a" and "", so a trailing slash makes a different path. The
// results are views into the characters of `path`, which must outlive them. "/" and a path without
// a leading slash both give no segments, so callers must tell the two apart themselves.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.empty() || path.front() != '/') return out;
    path.remove_prefix(1);
    if (path.empty()) return out;  // "/" is the root: no segments
    for (;;) {
        auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// A segment is a placeholder when it starts with '{' and ends with '}'; any other segment with a
// brace in it, such as "v{id}", throws.
std::vector<Segment> parse_pattern(std::string_view pattern) {
    if (pattern.empty() || pattern.front() != '/') throw std::logic_error("route pattern must start with '/': " + std::string(pattern));
    std::vector<Segment> out;
    auto parts = split_path(pattern);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto part = parts[i];
        if (part.size() >= 2 && part.front() == '{' && part.back() == '}') {
            auto name = part.substr(1, part.size() - 2);
            if (!name.empty() && name.front() == '*') {
                // The search stops at a catch-all, so segments after it could never match. The
                // same check refuses "{*}", which has no name.
                if (i + 1 != parts.size() || name.size() == 1)
                    throw std::logic_error("catch-all must be the last segment: " + std::string(pattern));
                out.push_back({SegmentKind::catch_all, std::string(name.substr(1))});
            } else {
                if (name.empty()) throw std::logic_error("empty placeholder in: " + std::string(pattern));
                out.push_back({SegmentKind::param, std::string(name)});
            }
        } else {
            if (part.find_first_of("{}") != std::string_view::npos)
                throw std::logic_error("malformed segment in: " + std::string(pattern));
            out.push_back({SegmentKind::literal, std::string(part)});
        }
    }
    return out;
}

// "/api/" with "/users" gives "/api/users", and "/api" with "/" gives "/api", not "/api/", which
// would be another path to split_path().
std::string join_pattern(std::string_view prefix, std::string_view pattern) {
    std::string p(prefix);
    while (!p.empty() && p.back() == '/') p.pop_back();
    if (pattern == "/" || pattern.empty()) return p.empty() ? "/" : p;
    return p + std::string(pattern);
}

struct Endpoint {
    std::string route_template;
    // Kept per endpoint because methods can share a node under different names: GET "/x/{id}" and
    // PUT "/x/{key}" end at the same one.
    std::vector<std::string> param_names;  // in path order
    Handler handler;
    std::optional<std::string> scope;
};

struct Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
    std::unique_ptr<Node> param;
    std::unique_ptr<Node> catch_all;
    std::map<std::string, Endpoint> methods;  // by method name
    std::string route_template;                // of the first endpoint here
    Handler method_not_allowed;
};

}  // namespace

struct Router::Impl {
    struct Route {
        std::string method;
        std::string pattern;
        Handler handler;
        std::optional<std::string> scope;
    };
    std::vector<Route> routes;

    // Built once, on the first resolve; routes are not changed once serving starts.
    mutable std::unique_ptr<Node> root;
    // A once_flag cannot be reset, so it sits behind a pointer and invalidate() swaps in a fresh
    // one. Nothing guards that swap against a resolve() running at the same time.
    mutable std::unique_ptr<std::once_flag> built = std::make_unique<std::once_flag>();
    void invalidate() {
        root.reset();
        built = std::make_unique<std::once_flag>();
    }
    Handler not_found{[](Request&) -> boost::asio::awaitable<Response> { co_return Response::empty(404); }};

    void build() const {
        root = std::make_unique<Node>();
        for (auto& r : routes) {
            Node* node = root.get();
            Endpoint ep{r.pattern, {}, r.handler, r.scope};
            for (auto& seg : parse_pattern(r.pattern)) {
                // Points at the child slot to follow, so that all three kinds share the creation
                // step below the switch.
                std::unique_ptr<Node>* next = nullptr;
                switch (seg.kind) {
                    case SegmentKind::literal: {
                        auto it = node->literals.find(seg.text);
                        if (it == node->literals.end()) it = node->literals.emplace(seg.text, std::make_unique<Node>()).first;
                        next = &it->second;
                        break;
                    }
                    case SegmentKind::param:
                        next = &node->param;
                        ep.param_names.push_back(seg.text);
                        break;
                    case SegmentKind::catch_all:
                        next = &node->catch_all;
                        ep.param_names.push_back(seg.text);
                        break;
                }
                if (!*next) *next = std::make_unique<Node>();
                node = next->get();
            }
            if (node->methods.empty()) node->route_template = r.pattern;
            node->methods.emplace(r.method, std::move(ep));
        }
        finish(*root);
    }

    // Runs after every route is in the tree, since the "allow" list needs all methods of a node.
    // The map keeps them sorted: POST added before GET still gives "GET,POST".
    static void finish(Node& node) {
        if (!node.methods.empty()) {
            std::string allow;
            for (auto& [m, _] : node.methods) allow += (allow.empty() ? "" : ",") + m;
            node.method_not_allowed = Handler([allow](Request&) -> boost::asio::awaitable<Response> {
                auto r = Response::empty(405);
                r.headers.set("allow", allow);
                co_return r;
            });
        }
        for (auto& [_, child] : node.literals) finish(*child);
        if (node.param) finish(*node.param);
        if (node.catch_all) finish(*node.catch_all);
    }

    // Literal first, then a placeholder, then the catch-all; backtracks when a branch holds no
    // route for the whole path.
    static const Node* find(const Node& node, const std::vector<std::string_view>& segs, std::size_t i,
                            std::vector<std::string>& values) {
        // A node without methods is only a step towards longer patterns; null sends the caller on
        // to its next branch.
        if (i == segs.size()) return node.methods.empty() ? nullptr : &node;
        // Decoding comes after the split, so an encoded slash ("%2F") stays inside its segment
        // instead of dividing it.
        std::string decoded = percent_decode(segs[i]);
        if (auto it = node.literals.find(decoded); it != node.literals.end())
            if (auto* hit = find(*it->second, segs, i + 1, values)) return hit;
        // An empty segment never fills a placeholder: "/users/" does not match "/users/{id}".
        if (node.param && !segs[i].empty()) {
            values.push_back(decoded);
            if (auto* hit = find(*node.param, segs, i + 1, values)) return hit;
            // resolve() pairs values with names by position, so a failed branch must leave nothing
            // behind.
            values.pop_back();
        }
        // Reached only with a segment left to take. For "/files/{*path}", "/files/a/b" gives
        // "a/b", "/files/" gives an empty value, and "/files" does not match here.
        if (node.catch_all && !node.catch_all->methods.empty()) {
            std::string rest;
            for (std::size_t k = i; k < segs.size(); ++k) rest += (k == i ? "" : "/") + percent_decode(segs[k]);
            values.push_back(std::move(rest));
            return node.catch_all.get();
        }
        return nullptr;
    }
};

Router::Router() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete. A moved-from router has no Impl left, so it may only be
// destroyed or assigned to.
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Router& Router::route(std::string_view method, std::string_view pattern, Handler handler) {
    return add(method, pattern, std::move(handler), std::nullopt);
}

Router& Router::route(std::string_view method, std::string_view pattern, RouteScope scope, Handler handler) {
    // RouteScope is only a view, so the route keeps its own copy of the name.
    return add(method, pattern, std::move(handler), std::string(scope.name));
}

Router& Router::route(std::string_view method, std::string_view pattern, std::optional<RouteScope> scope,
                      Handler handler) {
    if (!scope) return add(method, pattern, std::move(handler), std::nullopt);
    return add(method, pattern, std::move(handler), std::string(scope->name));
}

Router& Router::add(std::string_view method, std::string_view pattern, Handler handler,
                    std::optional<std::string> scope) {
    // Otherwise a malformed pattern would throw only when the first request builds the tree.
    parse_pattern(pattern);  // validate early
    for (auto& r : impl_->routes)
        if (r.method == method && r.pattern == pattern)
            throw std::logic_error("route defined twice: " + std::string(method) + " " + std::string(pattern));
    impl_->routes.push_back({std::string(method), std::string(pattern), std::move(handler), std::move(scope)});
    impl_->invalidate();
    return *this;
}

Router& Router::layer(Middleware middleware) {
    // The layer added last runs first: after layer(A) and layer(B), a request passes B, then A,
    // then the handler.
    for (auto& r : impl_->routes) r.handler = wrap(middleware, std::move(r.handler));
    impl_->invalidate();
    return *this;
}

Router& Router::nest(std::string_view prefix, Router group) {
    for (auto& r : group.impl_->routes)
        add(r.method, join_pattern(prefix, r.pattern), std::move(r.handler), std::move(r.scope));
    return *this;
}

Router& Router::merge(Router other) { return nest("", std::move(other)); }

const Handler& Router::resolve(Request& request) const {
    // Requests may arrive together before the tree exists: one builds it while the others wait.
    std::call_once(*impl_->built, [this] { impl_->build(); });
    auto segs = split_path(request.path());
    std::vector<std::string> values;
    // Without the slash check, a target such as "*" would split into no segments and match the
    // root route.
    const Node* node = request.path().starts_with('/') ? Impl::find(*impl_->root, segs, 0, values) : nullptr;
    if (!node) return impl_->not_found;
    // The path alone chose this node, so POST "/users/me" answers 405 when only GET is routed
    // there, even if "/users/{id}" takes POST.
    auto it = node->methods.find(request.method);
    if (it == node->methods.end()) {
        request.matched_route = node->route_template;
        return node->method_not_allowed;
    }
    const Endpoint& ep = it->second;
    request.matched_route = ep.route_template;
    request.params.clear();
    for (std::size_t k = 0; k < ep.param_names.size() && k < values.size(); ++k)
        request.params.emplace_back(ep.param_names[k], std::move(values[k]));
    // The inserted scope is a view of the string in the tree, so it is valid only while the router
    // lives unchanged.
    if (ep.scope) request.extensions.insert(RouteScope{*ep.scope});
    return ep.handler;
}

namespace {
struct ResolvedHandler {
    const Handler* handler;
};
}  // namespace

// The chain is built once and shared by all requests, so its innermost handler finds each
// request's target in the extensions. Unlike Router::layer(), these layers also run around 404 and
// 405 answers.
Handler make_service(std::shared_ptr<const Router> router, std::vector<Middleware> layers_outermost_first) {
    Handler innermost([](Request& request) -> boost::asio::awaitable<Response> {
        co_return co_await (*request.extensions.get<ResolvedHandler>()->handler)(request);
    });
    Handler chain = stack(std::move(layers_outermost_first), std::move(innermost));
    // The captures live in this closure, not in the coroutine's frame, so the closure must outlive
    // every request it is serving. Holding the router here keeps the resolved handler's pointer
    // valid.
    return Handler([router = std::move(router), chain = std::move(chain)](Request& request) -> boost::asio::awaitable<Response> {
        request.extensions.insert(ResolvedHandler{&router->resolve(request)});
        co_return co_await chain(request);
    });
}

}  // namespace velkora::http
