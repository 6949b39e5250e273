#pragma once
// Stations over REST: list, statistics, live ids, read, create, delete, and the station password
// that HTTP Basic authentication of the OCPP connection checks.
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/charge_points/app_state.hpp"
#include "interfaces/http/router/router.hpp"

namespace velkora::http::charge_points {

boost::asio::awaitable<Response> list_charge_points(AppStateRef state, Request& request);
boost::asio::awaitable<Response> create_charge_point(AppStateRef state, Request& request);
boost::asio::awaitable<Response> get_charge_point_stats(AppStateRef state, Request& request);
boost::asio::awaitable<Response> get_online_charge_points(AppStateRef state, Request& request);
boost::asio::awaitable<Response> get_charge_point(AppStateRef state, Request& request);
boost::asio::awaitable<Response> delete_charge_point(AppStateRef state, Request& request);
boost::asio::awaitable<Response> set_password(AppStateRef state, Request& request);
boost::asio::awaitable<Response> remove_password(AppStateRef state, Request& request);

// GET/POST "/", GET "/stats", GET "/online", GET/DELETE "/{charge_point_id}",
// PUT/DELETE "/{charge_point_id}/password"; behind authentication, viewers read only. Nested
// under "/api/v1/charge-points".
Router charge_point_routes(AppStateRef state, AuthState auth);

}  // namespace velkora::http::charge_points
