// The 2.0.1 actions: one route for every action a station sends that has records (the generated
// list), with what some of them do beyond the default, and the 2.0.1 handler built on them.
#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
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

// Any payload is taken: a heartbeat carries nothing the central system reads.
void ignore_payload(Json& payload) { payload = Json::object(); }

// What a route does beyond reading its request and running its handler: nothing unless declared here.
template <class Request>
constexpr RouteOptions kRouteOptions{};
template <>
constexpr RouteOptions kRouteOptions<msg::BootNotificationRequest>{
    .failure_log = "V201: Failed to deserialize BootNotificationRequest", .prepare = &complete_boot_reason};
template <>
constexpr RouteOptions kRouteOptions<msg::HeartbeatRequest>{.prepare = &ignore_payload};

#define VELKORA_ROUTE(Request, action) route<msg::Request, Handler, &handle_##action>(kRouteOptions<msg::Request>),
constexpr std::array kRouteTable{VELKORA_OCPP_V201_STATION_ACTIONS(VELKORA_ROUTE)};
#undef VELKORA_ROUTE

// Both are looked up by binary search.
static_assert(std::ranges::is_sorted(msg::kActions, {}, &shared::ocpp::ActionInfo::name));
static_assert(std::ranges::is_sorted(kRouteTable, {}, &Route<Handler>::action));

}  // namespace

constinit const std::span<const shared::ocpp::ActionInfo> Version::kActions{msg::kActions};
constinit const std::span<const Route<Handler>> Version::kRoutes{kRouteTable};

}  // namespace velkora::app::v201

template class velkora::app::VersionHandler<velkora::app::v201::Version>;
