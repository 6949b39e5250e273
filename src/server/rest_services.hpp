#pragma once
// The REST services of one server start over its storage.
#include "application/identity/password_hashing.hpp"
#include "infrastructure/database/connection.hpp"
#include "interfaces/http/router/api_router.hpp"

#include <memory>

namespace velkora::domain::storage {
class Store;
}
namespace velkora::app {
class BillingService;
class CommandDispatcher;
class EventBus;
}  // namespace velkora::app

namespace velkora::server {

// What the transaction routes stop and bill with and the reservations are sent with; the routes
// that only read need none.
struct RestCharging {
    std::shared_ptr<app::BillingService> billing;
    std::shared_ptr<app::EventBus> events;
    std::shared_ptr<app::CommandDispatcher> dispatcher;
};

// The server's password scheme (bcrypt), for the REST API's accounts and station authentication.
app::PasswordHashing password_hashing();

// No database access; cannot fail. The station, transaction, reservation, charging-profile,
// account and API-key routes use `repositories`, or their own over `db` when none is given.
http::RestServices make_rest_services(const infra::db::DbConnection& db, std::shared_ptr<app::SessionRegistry> registry,
                                      std::shared_ptr<shared::BlockingPool> blocking,
                                      std::shared_ptr<domain::storage::Store> repositories = nullptr,
                                      RestCharging charging = {});

}  // namespace velkora::server
