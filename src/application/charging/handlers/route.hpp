#pragma once
// The route of one station action: the CALL payload is read as the action's request record
// (schema, date-times, the version's own checks), a payload that does not read is logged and
// refused with the version's error code, and the handler's typed response is written back.
//
// `Handler` is the version's connection handler (a VersionHandler); it provides
//   template <class Request> static std::expected<Request, std::string> read(const nlohmann::json&);
#include "application/charging/handlers/call_answer.hpp"

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace velkora::app {

// What a route does beyond reading its request and running its handler. A version declares them
// per request record beside its route table (its action_table.cpp).
struct RouteOptions {
    // The log line of a payload that does not read; "<prefix>Failed to parse <action>" when empty.
    std::string_view failure_log{};
    // Adjusts the payload before it is read (what lenient stations leave out).
    void (*prepare)(nlohmann::json& payload) = nullptr;
};

template <class Handler>
struct Route {
    std::string_view action;
    RouteOptions options;
    boost::asio::awaitable<CallAnswer> (*run)(Handler&, const nlohmann::json&, RouteOptions);
};

template <class Request, class Handler>
using RouteHandler = boost::asio::awaitable<Reply<typename Request::Response>> (*)(Handler&, const Request&);

template <class Request, class Handler, RouteHandler<Request, Handler> fn>
boost::asio::awaitable<CallAnswer> run_route(Handler& handler, const nlohmann::json& payload, RouteOptions options) {
    nlohmann::json prepared;
    const nlohmann::json* source = &payload;
    if (options.prepare) {
        prepared = payload;
        options.prepare(prepared);
        source = &prepared;
    }
    auto request = Handler::template read<Request>(*source);
    if (!request) {
        const auto failure = options.failure_log.empty()
                                 ? fmt::format("{}Failed to parse {}", handler.policy().failure_prefix, Request::kAction)
                                 : std::string(options.failure_log);
        co_return std::unexpected(handler.refuse(failure, std::move(request.error())));
    }
    auto reply = co_await fn(handler, *request);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return to_json(*reply);
}

// The route of `Request` to `fn`, under the record's own action name.
template <class Request, class Handler, RouteHandler<Request, Handler> fn>
constexpr Route<Handler> route(RouteOptions options = {}) {
    return Route<Handler>{Request::kAction, options, &run_route<Request, Handler, fn>};
}

// The route of `action` (exact, case-sensitive) in a table sorted by action, or null.
template <class Handler>
constexpr const Route<Handler>* find_route(std::span<const Route<Handler>> routes, std::string_view action) {
    const auto it = std::ranges::lower_bound(routes, action, {}, &Route<Handler>::action);
    return it != routes.end() && it->action == action ? &*it : nullptr;
}

}  // namespace velkora::app
