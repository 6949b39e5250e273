#include "application/charging/handlers/ocpp_v201/action_table.hpp"

#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/handlers/ocpp_v201/request_reader.hpp"
#include "application/charging/handlers/route.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace velkora::app::v201 {

namespace {

// Some stations leave the boot reason out although the schema requires it.
void complete_boot_reason(Json& payload) {
    if (payload.is_object() && !payload.contains("reason")) payload["reason"] = "PowerUp";
}

// What a route does beyond reading its request and running its handler.
RouteOptions route_options(std::string_view action) {
    if (action == msg::BootNotificationRequest::kAction) {
        return {.failure_log = "V201: Failed to deserialize BootNotificationRequest", .prepare = &complete_boot_reason};
    }
    if (action == msg::HeartbeatRequest::kAction) return {.prepare = Handler::kPolicy.heartbeat_payload};
    return {};
}

// Looked up by binary search (shared::ocpp::find_action).
static_assert(std::ranges::is_sorted(msg::kActions, {}, &shared::ocpp::ActionInfo::name));

// One route for every action a station sends that has records.
std::span<const Route<Handler>> routes() {
#define VELKORA_ROUTE(Request, action) \
    route<msg::Request>(&handle_##action, route_options(msg::Request::kAction)),
    static const std::array table{VELKORA_OCPP_V201_STATION_ACTIONS(VELKORA_ROUTE)};
#undef VELKORA_ROUTE
    return table;
}

const shared::ocpp::ActionInfo* find_action(std::string_view action) {
    return shared::ocpp::find_action(msg::kActions, action);
}

}  // namespace

bool is_central_system_action(std::string_view action) noexcept {
    const auto* found = find_action(action);
    return found != nullptr && found->sender == shared::ocpp::Sender::central_system;
}

bool is_station_action(std::string_view action) noexcept {
    return find_route<Handler>(routes(), action) != nullptr;
}

namespace {

// What an action no route takes is; the one place to change what an unrouted action gets. A station
// message that we do not act on and whose answer needs no member is acknowledged: a station that got
// an error for one would retry it or report the central system as faulty.
Handler::Unrouted unrouted_kind(std::string_view action) {
    const auto* found = find_action(action);
    if (found == nullptr) return Handler::Unrouted::unknown;
    if (found->sender == shared::ocpp::Sender::central_system) return Handler::Unrouted::central_system_action;
    if (found->sender == shared::ocpp::Sender::station && found->empty_answer) return Handler::Unrouted::acknowledged;
    return Handler::Unrouted::unknown;
}

}  // namespace

boost::asio::awaitable<CallAnswer> Handler::handle_call(std::string_view action, const Json& payload) {
    if (const auto* found = find_route<Handler>(routes(), action)) {
        auto answer = co_await found->run(*this, payload);
        co_return answer;
    }
    co_return answer_unrouted(action, unrouted_kind(action));
}

}  // namespace velkora::app::v201
