#pragma once
// The connectors of one station (list, read, add, remove), each connector's tariff and its
// lifetime and shift counters.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/charge_points/app_state.hpp"
#include "interfaces/http/router/router.hpp"

namespace velkora::http::connectors {

using charge_points::AppStateRef;

boost::asio::awaitable<Response> list_connectors(AppStateRef state, Request& request);
boost::asio::awaitable<Response> get_connector(AppStateRef state, Request& request);
boost::asio::awaitable<Response> create_connector(AppStateRef state, Request& request);
boost::asio::awaitable<Response> delete_connector(AppStateRef state, Request& request);
boost::asio::awaitable<Response> update_connector_pricing(AppStateRef state, Request& request);
boost::asio::awaitable<Response> get_connector_totals(AppStateRef state, Request& request);
boost::asio::awaitable<Response> reset_connector_shift(AppStateRef state, Request& request);
boost::asio::awaitable<Response> reset_all_shifts(AppStateRef state, Request& request);

// "/{charge_point_id}/connectors[/{connector_id}[/pricing|/totals|/reset-shift]]" and
// POST "/reset-all-shifts"; behind authentication, viewers read only. Nested under
// "/api/v1/charge-points".
Router connector_routes(AppStateRef state, AuthState auth);

}  // namespace velkora::http::connectors
