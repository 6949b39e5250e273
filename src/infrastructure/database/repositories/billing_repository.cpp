#include "infrastructure/database/repositories/billing_repository.hpp"

#include "domain/charge_point/charge_point.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/repositories/db_call.hpp"
#include "infrastructure/database/repositories/transaction_repository.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::BillingUpdate;
using shared::DomainError;
using shared::Result;

namespace {

const log::Logger kLog("db");

// Writes the six bill columns; `condition` narrows which row state may be overwritten.
int write_bill(SQLite::Database& db, const BillingUpdate& b, std::string_view condition) {
    SQLite::Statement st(db, fmt::format("UPDATE transactions SET currency = ?, energy_cost = ?, time_cost = ?, "
                                         "session_fee = ?, total_cost = ?, billing_status = ? WHERE id = ?{}",
                                         condition));
    bind_all(st, b.currency, b.energy_cost, b.time_cost, b.session_fee, b.total_cost,
             domain::to_string(b.billing_status), b.transaction_id);
    return st.exec();
}

}  // namespace

domain::BillingStatus billing_status_from_stored(std::string_view text) {
    return domain::parse_billing_status(text).value_or(domain::BillingStatus::Pending);
}

std::optional<BillingUpdate> billing_from_row(const TransactionRow& row) {
    if (!row.billing_status || !row.total_cost) return std::nullopt;
    std::int64_t duration = 0;
    if (row.stopped_at)
        duration = std::chrono::duration_cast<std::chrono::seconds>(*row.stopped_at - row.started_at).count();
    return BillingUpdate{
        .transaction_id = row.id,
        .energy_wh = row.energy_consumed.value_or(0),
        .energy_cost = row.energy_cost.value_or(0),
        .time_cost = row.time_cost.value_or(0),
        .session_fee = row.session_fee.value_or(0),
        .total_cost = *row.total_cost,
        .currency = row.currency.value_or(std::string(domain::kDefaultCurrency)),
        .duration_seconds = duration,
        .billing_status = billing_status_from_stored(*row.billing_status),
    };
}

AsyncResult<bool> DbBillingRepository::apply_billing(BillingUpdate billing, domain::ConnectorCharge charge) {
    auto applied = co_await db_transaction(db_, [&](SQLite::Database& db) -> Result<bool> {
        // A session carries one bill: a second billing (a retry, or two stop paths) finds the
        // total already set and adds nothing to the counters.
        if (write_bill(db, billing, " AND total_cost IS NULL") == 0) {
            if (!transaction_exists(db, billing.transaction_id))
                return shared::fail(transaction_not_found(billing.transaction_id));
            return false;
        }
        SQLite::Statement st(db,
                             "UPDATE connectors SET total_energy_wh = total_energy_wh + ?, "
                             "total_amount = total_amount + ?, total_transaction_count = total_transaction_count + 1, "
                             "shift_energy_wh = shift_energy_wh + ?, shift_amount = shift_amount + ?, "
                             "shift_transaction_count = shift_transaction_count + 1, updated_at = ? "
                             "WHERE charge_point_id = ? AND connector_id = ?");
        bind_all(st, charge.energy_wh, charge.amount, charge.energy_wh, charge.amount, shared::utc_now(),
                 charge.charge_point_id, charge.connector_id);
        if (st.exec() > 0)
            kLog.debug("Connector {}:{} totalizers updated: +{} Wh, +{} amount", charge.charge_point_id,
                       charge.connector_id, charge.energy_wh, charge.amount);
        return true;
    });
    if (applied && *applied)
        kLog.info("Transaction {} billing updated: total={}", billing.transaction_id, billing.total_cost);
    co_return applied;
}

AsyncResult<void> DbBillingRepository::update_billing(BillingUpdate billing) {
    auto updated = co_await db_call(db_, [&](SQLite::Database& db) -> Result<void> {
        return one_row_changed(write_bill(db, billing, ""), transaction_not_found(billing.transaction_id));
    });
    if (updated) kLog.info("Transaction {} billing updated: total={}", billing.transaction_id, billing.total_cost);
    co_return updated;
}

AsyncResult<std::optional<BillingUpdate>> DbBillingRepository::get_billing(std::int32_t transaction_id) {
    co_return co_await db_call(db_, [&](SQLite::Database& db) -> std::optional<BillingUpdate> {
        SQLite::Statement st(db, fmt::format("SELECT {} FROM transactions WHERE id = ?", kTransactionColumns));
        bind_all(st, transaction_id);
        if (!st.executeStep()) return std::nullopt;
        return billing_from_row(read_transaction_row(st));
    });
}

}  // namespace velkora::infra::db
