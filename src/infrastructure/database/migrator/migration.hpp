#pragma once
// One schema migration: a fixed name (its identity in the bookkeeping table and its file name), an
// up step that applies it and a down step that reverses it. The server only ever runs up steps.
#include "infrastructure/database/migrator/schema.hpp"

#include <string_view>
#include <vector>

namespace velkora::infra::db {

using MigrationStep = DbResult<void> (*)(schema::SchemaManager&);

struct Migration {
    std::string_view name;
    MigrationStep up;
    MigrationStep down;
};

using MigrationList = std::vector<Migration>;

namespace migrations {
Migration m20240101_000001_create_charge_points();
Migration m20240101_000002_create_connectors();
Migration m20240101_000003_create_transactions();
Migration m20240101_000004_create_users();
Migration m20240101_000005_create_api_keys();
Migration m20240101_000006_create_id_tags();
Migration m20240101_000007_create_tariffs();
Migration m20240101_000008_add_billing_to_transactions();
Migration m20240101_000009_add_meter_data_to_transactions();
Migration m20240101_000010_add_ocpp_version_to_charge_points();
Migration m20240101_000011_add_password_to_charge_points();
Migration m20240101_000012_create_reservations();
Migration m20240101_000013_create_charging_profiles();
Migration m20240101_000014_add_external_order_id_to_transactions();
Migration m20240101_000015_add_pricing_to_connectors();
Migration m20240101_000016_create_discounts();
Migration m20240101_000017_add_station_transaction_id_to_transactions();
Migration m20240101_000018_create_active_transactions_index();
Migration m20240101_000019_add_final_reading_taken_to_transactions();
Migration m20240101_000020_create_history_indexes();
Migration m20240101_000021_trim_session_indexes();
Migration m20240101_000022_create_analytics_totals();
Migration m20240101_000023_add_credentials_changed_at_to_users();
}  // namespace migrations

}  // namespace velkora::infra::db
