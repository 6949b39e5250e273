#include "application/charging/handlers/ocpp_v16/action_table.hpp"

#include "application/charging/handlers/ocpp_v16/actions.hpp"
#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "application/charging/handlers/route.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace velkora::app::v16 {

namespace {

// What a route does beyond reading its request and running its handler.
RouteOptions route_options(std::string_view action) {
    if (action == ocpp::BootNotificationRequest::kAction) {
        return {.failure_log = "Failed to deserialize BootNotificationRequest"};
    }
    if (action == ocpp::HeartbeatRequest::kAction) return {.prepare = Handler::kPolicy.heartbeat_payload};
    return {};
}

// Looked up by binary search (shared::ocpp::find_action).
static_assert(std::ranges::is_sorted(ocpp::kActions, {}, &shared::ocpp::ActionInfo::name));

// One route for every action a station sends that has records.
std::span<const Route<Handler>> routes() {
#define VELKORA_ROUTE(Request, action) \
    route<ocpp::Request>(&handle_##action, route_options(ocpp::Request::kAction)),
    static const std::array table{VELKORA_OCPP_V16_STATION_ACTIONS(VELKORA_ROUTE)};
#undef VELKORA_ROUTE
    return table;
}

}  // namespace

bool is_central_system_action(std::string_view action) noexcept {
    const auto* found = shared::ocpp::find_action(ocpp::kActions, action);
    return found != nullptr && found->sender == shared::ocpp::Sender::central_system;
}

bool is_station_action(std::string_view action) noexcept {
    return find_route<Handler>(routes(), action) != nullptr;
}

boost::asio::awaitable<CallAnswer> Handler::handle_call(std::string_view action, const nlohmann::json& payload) {
    if (const auto* found = find_route<Handler>(routes(), action)) {
        auto answer = co_await found->run(*this, payload);
        co_return answer;
    }
    co_return answer_unrouted(action, is_central_system_action(action) ? Unrouted::central_system_action
                                                                       : Unrouted::unknown);
}

}  // namespace velkora::app::v16
