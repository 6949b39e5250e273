/*
 * Wires the application services behind the REST routes to one store, one session registry and one
 * blocking pool. The services share these by `shared_ptr`, so they see the same data and keep it
 * alive for as long as the routes exist. Password hashing and API-key generation are passed in as
 * functions, which keeps the crypto library out of the application services. Building the set runs
 * no query; the database is first touched when a route or the probe is called.
 */
#include "server/rest_services.hpp"

#include "application/analytics/analytics_service.hpp"
#include "application/charging/services/charging_profile_records.hpp"
#include "application/charging/services/reservation_admin.hpp"
#include "application/charging/services/station_admin.hpp"
#include "application/charging/services/transaction_admin.hpp"
#include "application/identity/api_key_service.hpp"
#include "application/identity/auth_service.hpp"
#include "application/identity/id_tag_service.hpp"
#include "application/identity/user_service.hpp"
#include "infrastructure/crypto/api_key.hpp"
#include "infrastructure/crypto/password.hpp"
#include "infrastructure/database/sql/db_store.hpp"

#include <SQLiteCpp/Database.h>

namespace velkora::server {

namespace crypto = infra::crypto;
namespace db = infra::db;

namespace {

// A database that answers but whose writes keep failing (a full disk) is failing too.
boost::asio::awaitable<bool> probe_database(db::DbConnection connection) {
    // The trivial query shows that a connection can be had and answers. It writes nothing, so the
    // separate `writes_failing` flag has to cover the write side.
    auto probed = co_await connection.run([](SQLite::Database& c) { c.exec("SELECT 1"); });
    co_return probed.has_value() && !connection.writes_failing();
}

app::IssuedApiKey issue_api_key(std::string_view name, const std::string& user_id,
                                const std::vector<std::string>& scopes) {
    // Only these four fields leave the generator's result. `key` is returned beside `key_hash`, so
    // the caller receives both the key itself and the form meant for comparison.
    auto generated = crypto::generate_api_key(name, user_id, scopes);
    return {.key = std::move(generated.key),
            .id = std::move(generated.info.id),
            .prefix = std::move(generated.info.prefix),
            .key_hash = std::move(generated.info.key_hash)};
}

}  // namespace

app::PasswordHashing password_hashing() {
    // Errors of `hash_password` stay visible to the caller, while `matches` folds them into false,
    // so a login check has just two outcomes.
    return {.hash = crypto::hash_password,
            .matches = [](std::string_view password, std::string_view stored) {
                // A stored text bcrypt cannot use matches nothing.
                return crypto::verify_password(password, stored).value_or(false);
            }};
}

http::RestServices make_rest_services(const db::DbConnection& database, std::shared_ptr<app::SessionRegistry> registry,
                                      std::shared_ptr<shared::BlockingPool> blocking,
                                      std::shared_ptr<domain::storage::Store> repositories,
                                      RestCharging charging) {
    http::RestServices services;
    // The fallback store is built without the billing settings that `ServerHandle::start` gives
    // its own store.
    if (!repositories) repositories = std::make_shared<db::DbStore>(database);
    // A second pointer to the same store, const this time, for the services that take it that way;
    // no second store is made.
    const std::shared_ptr<const domain::storage::Store> store = repositories;
    services.transactions = std::make_shared<app::TransactionAdminService>(repositories, std::move(charging.billing),
                                                                           std::move(charging.events));
    services.reservations =
        std::make_shared<app::ReservationAdminService>(repositories, registry, std::move(charging.dispatcher));
    services.charging_profiles = std::make_shared<app::ChargingProfileRecords>(repositories);
    services.storage = repositories;
    services.stations =
        std::make_shared<app::StationAdminService>(repositories, crypto::hash_password, blocking, registry);
    services.users = std::make_shared<app::UserService>(store, password_hashing(), blocking);
    services.accounts = std::make_shared<app::AuthService>(store, password_hashing(), blocking);
    services.api_keys = std::make_shared<app::ApiKeyService>(store, issue_api_key);
    services.id_tags = std::make_shared<app::IdTagService>(store, store);
    // This is the last use of both pointers, so they are moved. A service added below this line
    // would receive null ones.
    services.analytics =
        std::make_shared<app::analytics::AnalyticsService>(std::move(repositories), std::move(registry));
    // The lambda owns a copy of the connection handle, and `probe_database` takes its argument by
    // value, so a running probe does not depend on the lambda or on this function's parameters.
    services.database_probe = [database] { return probe_database(database); };
    return services;
}

}  // namespace velkora::server
