/*
 * Wires one store to one database by running the nine aggregate binders in turn, with the same
 * connection for each and the billing rules for the billing binder alone.
 */
#include "infrastructure/database/sql/bind_all.hpp"

#include "infrastructure/database/sql/bind.hpp"

namespace velkora::infra::db {

void bind_database(domain::storage::Store& store, const DbConnection& db, const domain::BillingRules& rules) {
    bind_charging_profile_sql(store, db);
    bind_charge_point_sql(store, db);
    bind_user_sql(store, db);
    bind_api_key_sql(store, db);
    bind_id_tag_sql(store, db);
    bind_reservation_sql(store, db);
    bind_transaction_sql(store, db);
    bind_billing_sql(store, db, rules);
    bind_analytics_sql(store, db);
}

}  // namespace velkora::infra::db
