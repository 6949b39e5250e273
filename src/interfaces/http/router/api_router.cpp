/*
 * Assembles the REST handler for one server start. It builds the authentication guards and one
 * shared, read-only state per state type, then walks the module tables and binds each route to the
 * state its table names. The filled router is finally moved into the middleware stack, so all
 * binding has to happen before that.
 */
#include "interfaces/http/router/api_router.hpp"

#include "application/charging/session/registry.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/router/api_modules.hpp"
#include "interfaces/http/router/api_stack.hpp"
#include "interfaces/http/router/rate_limit.hpp"
#include "interfaces/http/router/route_binding.hpp"

#include <memory>
#include <tuple>

namespace velkora::http {

namespace {

// Route handlers hold the state by shared pointer to const, so it outlives this function and they
// cannot reassign its members.
template <class State>
std::shared_ptr<const State> shared(State state) {
    return std::make_shared<const State>(std::move(state));
}

}  // namespace

Handler create_api_router(ApiRouterArgs args) {
    // Copies rather than moves from args: the JWT settings are needed again for the auth handlers'
    // state below.
    AuthState auth{args.jwt_config, args.auth_store, args.tasks};
    // Logged after the API limiter, when the stack is built below.
    auto login_limiter = std::make_shared<RateLimiter>(RateQuota::per_minute(args.settings.login_attempts_per_minute));
    const RouteGuards guards(auth, login_limiter);

    HealthState health;
    // Captures the registry pointer by value, because args is gone by the time a health request
    // calls this. The count is read afresh on each call.
    health.connected_charge_points = [registry = args.registry] { return registry->session_count(); };
    health.database_probe = args.services.database_probe;
    health.start_time = std::chrono::steady_clock::now();

    // Each module's state, found by its type; stations and their connectors share one.
    const auto& services = args.services;
    // Lookup by type needs each state type exactly once: a second entry of the same type makes
    // std::get fail to compile, as does a table whose state is absent. The order of the entries
    // does not matter for the lookup.
    const std::tuple states{
        shared(std::move(health)),
        shared(MetricsState{&args.metrics}),
        // The OpenAPI document, built once per start.
        shared(openapi::documentation_state()),
        shared(auth::AuthHandlerState{services.accounts, args.jwt_config}),
        shared(api_keys::ApiKeyHandlerState{services.api_keys, services.storage}),
        shared(users::UserHandlerState{services.users, services.storage}),
        shared(id_tags::IdTagHandlerState{services.id_tags}),
        shared(charge_points::AppState{services.stations, args.registry, services.storage}),
        shared(monitoring::MonitoringState{args.heartbeat_monitor, args.registry}),
        shared(transactions::TransactionAppState{services.transactions, services.storage}),
        shared(reservations::ReservationAppState{services.reservations, services.storage}),
        shared(analytics::AnalyticsState{services.analytics}),
        shared(commands::CommandAppState{args.registry, args.dispatcher, args.charge_point_service,
                                         args.device_report_store, services.transactions,
                                         services.charging_profiles}),
        shared(notification_state(args.event_bus, auth)),
    };

    Router root;
    visit_api_modules([&](auto table, ComponentList) {
        using State = typename decltype(table)::value_type::State;
        // The table's element type names its State, so a new module needs its entry in the tuple
        // but no change here.
        bind_routes<State>(root, table, std::get<std::shared_ptr<const State>>(states), guards);
    });

    // The metrics registry is held by address, so it must outlive the returned handler.
    ApiStackSettings stack{std::move(args.settings.allowed_origins), args.settings.api_requests_per_minute,
                           &args.metrics};
    auto service = make_api_service(std::move(root), stack);
    // The limiter was created earlier because the guards need it; logging here puts its line after
    // the API limiter's.
    log_rate_limit("login", login_limiter->quota());
    return service;
}

}  // namespace velkora::http
