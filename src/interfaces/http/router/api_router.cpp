#include "interfaces/http/router/api_router.hpp"

#include "application/charging/session/registry.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/api_keys/handlers.hpp"
#include "interfaces/http/modules/charge_points/handlers.hpp"
#include "interfaces/http/modules/connectors/handlers.hpp"
#include "interfaces/http/modules/id_tags/handlers.hpp"
#include "interfaces/http/modules/monitoring/handlers.hpp"
#include "interfaces/http/modules/auth/handlers.hpp"
#include "interfaces/http/modules/commands/handlers.hpp"
#include "interfaces/http/modules/users/handlers.hpp"
// transactions, analytics, reservations
#include "interfaces/http/modules/analytics/handlers.hpp"
#include "interfaces/http/modules/reservations/handlers.hpp"
#include "interfaces/http/modules/transactions/handlers.hpp"
#include "interfaces/http/modules/health/health.hpp"
#include "interfaces/http/modules/metrics/http_metrics.hpp"
#include "interfaces/http/modules/notifications/notifications.hpp"
#include "interfaces/http/openapi/docs_routes.hpp"
#include "interfaces/http/router/api_stack.hpp"
#include "interfaces/http/router/rate_limit.hpp"
#include "shared/async/runtime.hpp"

namespace velkora::http {

Handler create_api_router(ApiRouterArgs args) {
    AuthState auth{args.jwt_config, args.auth_store, args.tasks};

    Router root;
    HealthState health;
    health.connected_charge_points = [registry = args.registry] { return registry->session_count(); };
    health.database_probe = args.services.database_probe;
    health.start_time = std::chrono::steady_clock::now();
    root.get("/health", health_check(std::move(health)));
    root.get("/metrics", prometheus_metrics(MetricsState{&args.metrics}));

    // API documentation: the OpenAPI document (built once per start) and its Swagger UI.
    root.merge(openapi::documentation_routes());

    // Logged after the API limiter, when the stack is built below.
    auto login_limiter = std::make_shared<RateLimiter>(RateQuota::per_minute(args.settings.login_attempts_per_minute));
    root.nest("/api/v1/auth", auth::auth_routes({args.services.accounts, args.jwt_config}, auth, login_limiter));
    root.nest("/api/v1/api-keys", api_keys::api_key_routes({args.services.api_keys}, auth));
    root.nest("/api/v1/users", users::user_routes({args.services.users}, auth));

    // Stations, their connectors, passwords, tariffs and counters; id tags; liveness views.
    {
        auto stations =
            std::make_shared<const charge_points::AppState>(charge_points::AppState{args.services.stations, args.registry});
        root.nest("/api/v1/id-tags", id_tags::id_tag_routes({args.services.id_tags}, auth));
        root.nest("/api/v1/charge-points", charge_points::charge_point_routes(stations, auth));
        root.nest("/api/v1/charge-points", connectors::connector_routes(stations, auth));
        root.nest("/api/v1/monitoring", monitoring::monitoring_routes({args.heartbeat_monitor, args.registry}, auth));
    }

    // transactions, analytics, reservations
    {
        transactions::TransactionAppState tx{args.services.transactions};
        root.nest("/api/v1/charge-points", transactions::charge_point_transaction_routes(tx, auth));
        root.nest("/api/v1/transactions", transactions::transaction_routes(std::move(tx), auth));
        root.nest("/api/v1/reservations",
                  reservations::reservation_routes({args.services.reservations}, auth));
        root.nest("/api/v1/analytics", analytics::analytics_routes({args.services.analytics}, auth));
    }

    // Station commands.
    root.nest("/api/v1/charge-points",
              commands::command_routes({args.registry, args.dispatcher, args.charge_point_service,
                                        args.device_report_store, args.services.transactions,
                                        args.services.charging_profiles},
                                       auth));

    root.nest("/api/v1/notifications",
              notification_routes(NotificationState{args.event_bus}, auth));

    ApiStackSettings stack{std::move(args.settings.allowed_origins), args.settings.api_requests_per_minute,
                           &args.metrics};
    auto service = make_api_service(std::move(root), stack);
    log_rate_limit("login", login_limiter->quota());
    return service;
}

}  // namespace velkora::http
