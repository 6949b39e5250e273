#pragma once
// Every REST module once, in the order the document lists their operations and components. The
// router binds each module's table to its state (api_router.cpp); the document and the tests read
// the same tables without any (api_routes.cpp). Included by those two files only.
#include "interfaces/http/modules/analytics/dto.hpp"
#include "interfaces/http/modules/analytics/handlers.hpp"
#include "interfaces/http/modules/api_keys/dto.hpp"
#include "interfaces/http/modules/api_keys/handlers.hpp"
#include "interfaces/http/modules/auth/dto.hpp"
#include "interfaces/http/modules/auth/handlers.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/modules/charge_points/handlers.hpp"
#include "interfaces/http/modules/commands/handlers.hpp"
#include "interfaces/http/modules/connectors/dto.hpp"
#include "interfaces/http/modules/connectors/handlers.hpp"
#include "interfaces/http/modules/health/health.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/modules/id_tags/handlers.hpp"
#include "interfaces/http/modules/metrics/http_metrics.hpp"
#include "interfaces/http/modules/monitoring/dto.hpp"
#include "interfaces/http/modules/monitoring/handlers.hpp"
#include "interfaces/http/modules/notifications/notifications.hpp"
#include "interfaces/http/modules/reservations/dto.hpp"
#include "interfaces/http/modules/reservations/handlers.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/modules/transactions/handlers.hpp"
#include "interfaces/http/modules/users/dto.hpp"
#include "interfaces/http/modules/users/handlers.hpp"
#include "interfaces/http/openapi/docs_routes.hpp"

#include <vector>

namespace velkora::http {

using ComponentList = std::vector<openapi::Component> (*)();

// Calls `visit(table, components)` once per module: its route table (a span of RouteDecl<State>)
// and its documented components (null when it has none).
template <class Visit>
void visit_api_modules(Visit&& visit) {
    visit(health_routes(), ComponentList{&health_components});
    visit(auth::auth_routes(), ComponentList{&auth::documented_records});
    visit(users::user_routes(), ComponentList{&users::documented_records});
    visit(api_keys::api_key_routes(), ComponentList{&api_keys::documented_records});
    visit(id_tags::id_tag_routes(), ComponentList{&id_tags::documented_records});
    visit(charge_points::charge_point_routes(), ComponentList{&charge_points::documented_records});
    visit(connectors::connector_routes(), ComponentList{&connectors::documented_records});
    visit(monitoring::monitoring_routes(), ComponentList{&monitoring::documented_records});
    visit(commands::command_routes(), ComponentList{&commands::documented_components});
    visit(transactions::transaction_routes(), ComponentList{&transactions::documented_records});
    visit(reservations::reservation_routes(), ComponentList{&reservations::documented_records});
    visit(analytics::analytics_routes(), ComponentList{&analytics::documented_records});
    visit(metrics_routes(), ComponentList{});
    visit(openapi::documentation_routes(), ComponentList{});
    visit(notification_routes(), ComponentList{});
}

}  // namespace velkora::http
