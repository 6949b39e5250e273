/*
 * Declares the functions that attach each aggregate's SQL to a store, so that their caller needs
 * none of the aggregates' own headers. All take the store and then the connection; billing also
 * takes its pricing rules. The station and charging-profile binders only register handlers, whose
 * statements run when an operation is handled.
 */
#pragma once
// One binder per aggregate; bind_database (bind_all.cpp) calls each once.
#include "domain/billing/pricing.hpp"
#include "domain/storage/store.hpp"
#include "infrastructure/database/connection.hpp"

namespace velkora::infra::db {

void bind_charging_profile_sql(domain::storage::Store& store, const DbConnection& db);
void bind_charge_point_sql(domain::storage::Store& store, const DbConnection& db);
void bind_user_sql(domain::storage::Store& store, const DbConnection& db);
void bind_api_key_sql(domain::storage::Store& store, const DbConnection& db);
void bind_id_tag_sql(domain::storage::Store& store, const DbConnection& db);
void bind_reservation_sql(domain::storage::Store& store, const DbConnection& db);
void bind_transaction_sql(domain::storage::Store& store, const DbConnection& db);
void bind_billing_sql(domain::storage::Store& store, const DbConnection& db, const domain::BillingRules& rules);
void bind_analytics_sql(domain::storage::Store& store, const DbConnection& db);

}  // namespace velkora::infra::db
