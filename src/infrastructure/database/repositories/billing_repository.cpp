#include "infrastructure/database/repositories/billing_repository.hpp"

#include "domain/charge_point/charge_point.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/statement.hpp"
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

const log::Logger kBillingDbLog("db");

// Writes the six bill columns; `condition` narrows which row state may be overwritten.
int write_bill(SQLite::Database& db, const BillingUpdate& b, std::string_view condition) {
    auto st = prepare(db, fmt::format("UPDATE transactions SET currency = ?, energy_cost = ?, time_cost = ?, "
                                         "session_fee = ?, total_cost = ?, billing_status = ? WHERE id = ?{}",
                                         condition));
    st.bind_all(b.currency, b.energy_cost, b.time_cost, b.session_fee, b.total_cost,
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
        auto st = prepare(db, "UPDATE connectors SET total_energy_wh = total_energy_wh + ?, "
                             "total_amount = total_amount + ?, total_transaction_count = total_transaction_count + 1, "
                             "shift_energy_wh = shift_energy_wh + ?, shift_amount = shift_amount + ?, "
                             "shift_transaction_count = shift_transaction_count + 1, updated_at = ? "
                             "WHERE charge_point_id = ? AND connector_id = ?");
        st.bind_all(charge.energy_wh, charge.amount, charge.energy_wh, charge.amount, shared::utc_now(),
                 charge.charge_point_id, charge.connector_id);
        if (st.exec() > 0)
            kBillingDbLog.debug("Connector {}:{} totalizers updated: +{} Wh, +{} amount", charge.charge_point_id,
                                charge.connector_id, charge.energy_wh, charge.amount);
        return true;
    });
    if (applied && *applied)
        kBillingDbLog.info("Transaction {} billing updated: total={}", billing.transaction_id, billing.total_cost);
    co_return applied;
}

AsyncResult<void> DbBillingRepository::update_billing(BillingUpdate billing) {
    auto updated = co_await db_call(db_, [&](SQLite::Database& db) -> Result<void> {
        return one_row_changed(write_bill(db, billing, ""), transaction_not_found(billing.transaction_id));
    });
    if (updated)
        kBillingDbLog.info("Transaction {} billing updated: total={}", billing.transaction_id, billing.total_cost);
    co_return updated;
}

AsyncResult<std::optional<BillingUpdate>> DbBillingRepository::get_billing(std::int32_t transaction_id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) -> std::optional<BillingUpdate> {
        auto st = prepare(db, fmt::format("SELECT {} FROM transactions WHERE id = ?", kTransactionColumns));
        st.bind_all(transaction_id);
        if (!st.step()) return std::nullopt;
        return billing_from_row(read_transaction_row(st));
    });
}

namespace {

// The connector's price, or why the session cannot be priced.
Result<std::pair<std::int64_t, std::string>> connector_price(SQLite::Database& db, const std::string& charge_point_id,
                                                             std::int32_t connector_id) {
    auto price = prepare(db, "SELECT price_per_kwh, currency FROM connectors WHERE charge_point_id = ? AND connector_id = ?");
    price.bind_all(charge_point_id, connector_id);
    if (price.step()) {
        const RowReader r(price);
        return std::pair{r.i64("price_per_kwh"), r.text("currency")};
    }
    auto station = prepare(db, "SELECT 1 FROM charge_points WHERE id = ?");
    if (!station.bind_all(charge_point_id).step())
        return shared::fail(DomainError::not_found("ChargePoint", "id", charge_point_id));
    return shared::fail(DomainError::not_found("Connector", "id", fmt::format("{}:{}", charge_point_id, connector_id)));
}

std::optional<domain::Transaction> stored_transaction(SQLite::Database& db, std::int32_t id) {
    static const std::string sql = fmt::format("SELECT {} FROM transactions WHERE id = ?", kTransactionColumns);
    auto st = prepare(db, sql);
    if (!st.bind_all(id).step()) return std::nullopt;
    return model_to_domain(read_transaction_row(st));
}

}  // namespace

AsyncResult<domain::StopAndBillOutcome> DbBillingRepository::stop_and_bill(domain::StopRequest request) {
    // One writer job: the stop and its bill commit together, so an acknowledged stop is never
    // left unbilled by a crash between the two.
    co_return co_await db_call(db_, [&](SQLite::Database& db) -> Result<domain::StopAndBillOutcome> {
        auto found = stored_transaction(db, request.transaction_id);
        if (!found || (request.charge_point_id && found->charge_point_id != *request.charge_point_id))
            return shared::fail(transaction_not_found(request.transaction_id));
        domain::StopAndBillOutcome out{.transaction = std::move(*found)};
        if (out.transaction.status != domain::TransactionStatus::Active) return out;

        auto& t = out.transaction;
        std::int32_t meter_stop = request.meter_stop;
        if (request.reading == domain::StopReading::last_stored)
            meter_stop = t.meter_stop.value_or(t.last_meter_value.value_or(t.meter_start));
        else if (request.reading == domain::StopReading::start)
            meter_stop = t.meter_start;
        t.stop(meter_stop, std::move(request.stop_reason));
        const auto consumed = static_cast<std::int32_t>(static_cast<std::uint32_t>(*t.meter_stop) -
                                                        static_cast<std::uint32_t>(t.meter_start));
        auto stop = prepare(db,
                            "UPDATE transactions SET meter_stop = ?, stopped_at = ?, stop_reason = ?, "
                            "energy_consumed = ?, status = ? WHERE id = ? AND status = 'Active'");
        stop.bind_all(t.meter_stop, t.stopped_at, t.stop_reason, consumed, domain::to_string(t.status), t.id);
        if (stop.exec() == 0) return out;  // not reached: the writer runs one job at a time
        out.stopped_now = true;

        auto price = connector_price(db, t.charge_point_id, t.connector_id);
        if (!price) {
            out.billing_error = std::move(price.error());
            return out;
        }
        auto priced = domain::price_session(t, price->first, price->second);
        if (!priced) {
            out.billing_error = std::move(priced.error());
            return out;
        }
        if (write_bill(db, priced->bill, " AND total_cost IS NULL") > 0) {
            auto counters = prepare(db,
                                    "UPDATE connectors SET total_energy_wh = total_energy_wh + ?, "
                                    "total_amount = total_amount + ?, total_transaction_count = total_transaction_count + 1, "
                                    "shift_energy_wh = shift_energy_wh + ?, shift_amount = shift_amount + ?, "
                                    "shift_transaction_count = shift_transaction_count + 1, updated_at = ? "
                                    "WHERE charge_point_id = ? AND connector_id = ?");
            const auto& charge = priced->charge;
            counters.bind_all(charge.energy_wh, charge.amount, charge.energy_wh, charge.amount, shared::utc_now(),
                              charge.charge_point_id, charge.connector_id);
            counters.exec();
            out.billed = std::move(*priced);
        }
        return out;
    });
}

AsyncResult<std::vector<std::int32_t>> DbBillingRepository::find_unbilled_stopped() {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        auto st = prepare(db,
                          "SELECT id FROM transactions WHERE status = 'Completed' AND stopped_at IS NOT NULL "
                          "AND total_cost IS NULL ORDER BY id");
        std::vector<std::int32_t> ids;
        while (st.step()) ids.push_back(RowReader(st).i32("id"));
        return ids;
    });
}

}  // namespace velkora::infra::db
