#pragma once
// Stations over REST: list, statistics, live ids, read, create, delete, and the station password
// that HTTP Basic authentication of the OCPP connection checks.
#include "interfaces/http/modules/charge_points/app_state.hpp"
#include "interfaces/http/router/route_decl.hpp"

#include <span>

namespace velkora::http::charge_points {

// "/api/v1/charge-points…": the records, statistics, live ids and passwords; behind
// authentication, viewers read only.
std::span<const RouteDecl<AppState>> charge_point_routes();

}  // namespace velkora::http::charge_points
