#pragma once
// One schema migration: a fixed name (its identity in the bookkeeping table and its file name), an
// up step that applies it and a down step that reverses it. The server only ever runs up steps.
#include "infrastructure/database/migrator/schema.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace velkora::infra::db {

class Migration {
public:
    virtual ~Migration() = default;
    virtual std::string_view name() const = 0;
    virtual DbResult<void> up(schema::SchemaManager& manager) const = 0;
    virtual DbResult<void> down(schema::SchemaManager& manager) const = 0;
};

using MigrationList = std::vector<std::unique_ptr<Migration>>;

namespace migrations {
std::unique_ptr<Migration> m20240101_000001_create_charge_points();
std::unique_ptr<Migration> m20240101_000002_create_connectors();
std::unique_ptr<Migration> m20240101_000003_create_transactions();
std::unique_ptr<Migration> m20240101_000004_create_users();
std::unique_ptr<Migration> m20240101_000005_create_api_keys();
std::unique_ptr<Migration> m20240101_000006_create_id_tags();
std::unique_ptr<Migration> m20240101_000007_create_tariffs();
std::unique_ptr<Migration> m20240101_000008_add_billing_to_transactions();
std::unique_ptr<Migration> m20240101_000009_add_meter_data_to_transactions();
std::unique_ptr<Migration> m20240101_000010_add_ocpp_version_to_charge_points();
std::unique_ptr<Migration> m20240101_000011_add_password_to_charge_points();
std::unique_ptr<Migration> m20240101_000012_create_reservations();
std::unique_ptr<Migration> m20240101_000013_create_charging_profiles();
std::unique_ptr<Migration> m20240101_000014_add_external_order_id_to_transactions();
std::unique_ptr<Migration> m20240101_000015_add_pricing_to_connectors();
std::unique_ptr<Migration> m20240101_000016_create_discounts();
std::unique_ptr<Migration> m20240101_000017_add_station_transaction_id_to_transactions();
std::unique_ptr<Migration> m20240101_000018_create_active_transactions_index();
std::unique_ptr<Migration> m20240101_000019_create_history_indexes();
}  // namespace migrations

// A migration made of its name and two step functions; what every migration file builds.
using MigrationStep = DbResult<void> (*)(schema::SchemaManager&);
std::unique_ptr<Migration> make_migration(std::string_view name, MigrationStep up, MigrationStep down);

}  // namespace velkora::infra::db
