#pragma once
// The connectors of one station (list, read, add, remove), each connector's tariff and its
// lifetime and shift counters.
#include "interfaces/http/modules/charge_points/app_state.hpp"
#include "interfaces/http/router/route_decl.hpp"

#include <span>

namespace velkora::http::connectors {

// "/api/v1/charge-points/{charge_point_id}/connectors…" and "/api/v1/charge-points/reset-all-shifts";
// behind authentication, viewers read only.
std::span<const RouteDecl<charge_points::AppState>> connector_routes();

}  // namespace velkora::http::connectors
