// The 1.6 actions: one route for every action a station sends that has records (the generated
// list), with what some of them do beyond the default, and the 1.6 handler built on them.
#include "application/charging/handlers/ocpp_v16/actions.hpp"
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "application/charging/handlers/route.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace velkora::app::v16 {

namespace {

// What a route does beyond reading its request and running its handler: nothing unless declared here.
template <class Request>
constexpr RouteOptions kRouteOptions{};
template <>
constexpr RouteOptions kRouteOptions<ocpp::BootNotificationRequest>{
    .failure_log = "Failed to deserialize BootNotificationRequest"};

#define VELKORA_ROUTE(Request, action) route<ocpp::Request, Handler, &handle_##action>(kRouteOptions<ocpp::Request>),
constexpr std::array kRouteTable{VELKORA_OCPP_V16_STATION_ACTIONS(VELKORA_ROUTE)};
#undef VELKORA_ROUTE

// Both are looked up by binary search.
static_assert(std::ranges::is_sorted(ocpp::kActions, {}, &shared::ocpp::ActionInfo::name));
static_assert(std::ranges::is_sorted(kRouteTable, {}, &Route<Handler>::action));

}  // namespace

constinit const std::span<const shared::ocpp::ActionInfo> Version::kActions{ocpp::kActions};
constinit const std::span<const Route<Handler>> Version::kRoutes{kRouteTable};

}  // namespace velkora::app::v16

template class velkora::app::VersionHandler<velkora::app::v16::Version>;
