/*
 * Turns the configured origins into a policy once, then applies it to each request as middleware.
 * The policy either admits any origin or holds a list of exact values. The middleware works out
 * the allowed origin first, then answers OPTIONS itself or decorates the response of the next
 * handler.
 */
#include "interfaces/http/router/cors.hpp"

#include "shared/logging/log.hpp"

#include <algorithm>

namespace velkora::http {

namespace {

std::string_view trim(std::string_view s) {
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// `["a", "b"]`, each entry quoted with its quotes and backslashes escaped.
std::string list_notation(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

bool valid_header_value(std::string_view v) {
    return std::ranges::none_of(v, [](char c) {
        auto u = static_cast<unsigned char>(c);
        // The cast keeps bytes from 0x80 up from turning negative where char is signed, which
        // would make them count as control characters.
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

}  // namespace

CorsPolicy CorsPolicy::from_origins(const std::vector<std::string>& configured) {
    CorsPolicy policy;
    // One "*" is enough: a list of a named origin and " * " admits any origin, and the named one
    // is not kept.
    bool any = configured.empty() || std::ranges::any_of(configured, [](const std::string& o) { return trim(o) == "*"; });
    if (any) {
        log::warn("⚠️  CORS: allowing ANY origin (dev mode). Set [cors].allowed_origins for production.");
        return policy;
    }
    policy.any_origin = false;
    for (auto& o : configured)
        if (valid_header_value(o)) policy.origins.push_back(o);
    log::info("🔒 CORS: allowed origins: {}", list_notation(configured));
    return policy;
}

std::string CorsPolicy::allow_origin_for(std::optional<std::string_view> origin) const {
    if (any_origin) return "*";
    // The comparison is exact, so a difference in case, port or a trailing slash means no match. A
    // match returns the request's own origin, not the whole list.
    if (origin && std::ranges::find(origins, *origin) != origins.end()) return std::string(*origin);
    return {};
}

Middleware cors_middleware(CorsPolicy policy) {
    // The policy lives in the closure, not in the coroutine's frame, so the closure must outlive
    // each call in progress.
    return [policy = std::move(policy)](Request& request, const Handler& next) -> boost::asio::awaitable<Response> {
        std::string allow = policy.allow_origin_for(request.headers.get("origin"));
        auto decorate = [&](Response& r) {
            if (!allow.empty()) r.headers.set("access-control-allow-origin", allow);
            // With a list, the answer depends on the request's origin, so caches must keep the
            // variants apart; this holds for refused origins too. Using add keeps a vary header
            // set further in.
            if (!policy.any_origin) r.headers.add("vary", "origin, access-control-request-method, access-control-request-headers");
        };
        // Answered without calling next, so an OPTIONS route in the router is never reached.
        if (request.method == "OPTIONS") {
            Response preflight = Response::empty(200);
            decorate(preflight);
            preflight.headers.set("access-control-allow-methods", "*");
            preflight.headers.set("access-control-allow-headers", "*");
            co_return preflight;
        }
        Response response = co_await next(request);
        decorate(response);
        co_return response;
    };
}

}  // namespace velkora::http
