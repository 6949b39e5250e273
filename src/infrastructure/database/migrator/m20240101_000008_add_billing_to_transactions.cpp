/*
 * Extends the transactions table with billing columns and indexes two of them. Undoing the step is
 * narrower than applying it, as down removes the indexes alone.
 */
#include "infrastructure/database/migrator/migration.hpp"

namespace velkora::infra::db::migrations {

namespace step_000008 {

using namespace schema;

DbResult<void> up(SchemaManager& m) {
    // The columns come before the indexes that name them. None is required, so existing
    // transactions are accepted: they read UZS and Pending in the two columns with a default and
    // null in the others. The tariff_id carries no foreign key, so the database does not check
    // that the tariff exists.
    return m.execute({
        AlterTable::add_column("transactions", Column::integer("tariff_id")),
        AlterTable::add_column("transactions", Column::integer("total_cost")),
        AlterTable::add_column("transactions", Column::string("currency").default_text("UZS")),
        AlterTable::add_column("transactions", Column::integer("energy_cost")),
        AlterTable::add_column("transactions", Column::integer("time_cost")),
        AlterTable::add_column("transactions", Column::integer("session_fee")),
        AlterTable::add_column("transactions", Column::string("billing_status").default_text("Pending")),
        CreateIndex("idx_transactions_tariff").on("transactions", {"tariff_id"}),
        CreateIndex("idx_transactions_billing_status").on("transactions", {"billing_status"}),
    });
}

// The billing columns stay: only the indexes go.
DbResult<void> down(SchemaManager& m) {
    // Billing values already stored in the rows are left untouched.
    return m.execute({DropIndex("idx_transactions_billing_status"), DropIndex("idx_transactions_tariff")});
}

}  // namespace step_000008

Migration m20240101_000008_add_billing_to_transactions() { return {"m20240101_000008_add_billing_to_transactions", step_000008::up, step_000008::down}; }

}  // namespace velkora::infra::db::migrations
