#include "interfaces/http/router/api_router.hpp"

#include "application/charging/session/registry.hpp"
#include "config/app_config.hpp"
#include "interfaces/http/middleware/auth_middleware.hpp"
#include "interfaces/http/modules/health/health.hpp"
#include "interfaces/http/modules/metrics/http_metrics.hpp"
#include "interfaces/http/modules/notifications/notifications.hpp"
#include "interfaces/http/router/api_stack.hpp"

#include <SQLiteCpp/Database.h>

namespace velkora::http {

namespace {

boost::asio::awaitable<bool> probe_database(infra::db::DbConnection db) {
    auto probed = co_await db.run([](SQLite::Database& c) { c.exec("SELECT 1"); });
    co_return probed.has_value();
}

}  // namespace

Handler create_api_router(ApiRouterArgs args) {
    AuthState auth{args.jwt_config, args.auth_store};

    Router root;
    HealthState health;
    health.connected_charge_points = [registry = args.registry] { return registry->session_count(); };
    health.database_probe = [db = args.db] { return probe_database(db); };
    health.start_time = std::chrono::steady_clock::now();
    root.get("/health", health_check(std::move(health)));
    root.get("/metrics", prometheus_metrics(MetricsState{&args.metrics}));

    root.nest("/api/v1/notifications",
              notification_routes(NotificationState{args.event_bus, args.shutdown, args.tasks}, auth));

    ApiStackSettings stack{args.config.cors.allowed_origins, args.config.rate_limit.api_requests_per_minute,
                           &args.metrics};
    return make_api_service(std::move(root), stack);
}

}  // namespace velkora::http
