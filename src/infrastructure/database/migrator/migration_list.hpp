#pragma once
// Every migration, in the order it applies: the one list the declarations and Migrator::migrations()
// are made from. A new migration is its file (named after it, defining `Migration NAME()`) and one
// line at the end here.
#define VELKORA_MIGRATIONS(X)                                 \
    X(m20240101_000001_create_charge_points)                  \
    X(m20240101_000002_create_connectors)                     \
    X(m20240101_000003_create_transactions)                   \
    X(m20240101_000004_create_users)                          \
    X(m20240101_000005_create_api_keys)                       \
    X(m20240101_000006_create_id_tags)                        \
    X(m20240101_000007_create_tariffs)                        \
    X(m20240101_000008_add_billing_to_transactions)           \
    X(m20240101_000009_add_meter_data_to_transactions)        \
    X(m20240101_000010_add_ocpp_version_to_charge_points)     \
    X(m20240101_000011_add_password_to_charge_points)         \
    X(m20240101_000012_create_reservations)                   \
    X(m20240101_000013_create_charging_profiles)              \
    X(m20240101_000014_add_external_order_id_to_transactions) \
    X(m20240101_000015_add_pricing_to_connectors)             \
    X(m20240101_000016_create_discounts)                      \
    X(m20240101_000017_add_station_transaction_id_to_transactions) \
    X(m20240101_000018_create_active_transactions_index)      \
    X(m20240101_000019_add_final_reading_taken_to_transactions) \
    X(m20240101_000020_create_history_indexes)                \
    X(m20240101_000021_trim_session_indexes)                  \
    X(m20240101_000022_create_analytics_totals)               \
    X(m20240101_000023_add_credentials_changed_at_to_users)   \
    X(m20240101_000024_add_start_reading_pending_to_transactions) \
    X(m20240101_000025_add_credentials_generation_to_users)
