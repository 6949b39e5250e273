// The SQL of the billing operations, over the bill columns of the transactions table.
#include "domain/storage/billing.hpp"
#include "domain/billing/bill_plan.hpp"
#include "domain/charge_point/charge_point.hpp"
#include "infrastructure/database/entities/connector_row.hpp"
#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/entities/transaction_row.hpp"
#include "infrastructure/database/sql/connector_counters.hpp"
#include "infrastructure/database/sql/db_call.hpp"
#include "infrastructure/database/sql/bind.hpp"
#include "infrastructure/database/sql/bind_all.hpp"
#include "infrastructure/database/statement.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::BillingUpdate;
using shared::DomainError;
using shared::Result;

namespace {

namespace bill_ops = domain::storage::billing;

// Writes the bill columns and the energy they were made from; `first` only over a row that has
// no bill yet.
int write_bill(SQLite::Database& db, const BillingUpdate& b, bool first) {
    static const std::string sql = fmt::format("UPDATE transactions SET energy_consumed = ?, {} WHERE id = ?",
                                               assignment_list<kTransactionBillTable>);
    static const std::string first_sql = sql + " AND total_cost IS NULL";
    auto st = prepare(db, first ? first_sql : sql);
    bind_stored(st, std::tuple_cat(std::tuple{b.energy_wh}, stored_values<kTransactionBillTable>(b),
                                   std::tuple{b.transaction_id}));
    return st.exec();
}

// A connector's price and the id of its row.
struct ConnectorPrice {
    domain::ConnectorPricing pricing;
    std::int64_t row_id = 0;
};

// The connector's price, or why the session cannot be priced. A connector the station never
// announced is added first: its session is billed like any other.
Result<ConnectorPrice> connector_price(SQLite::Database& db, const std::string& charge_point_id,
                                       std::int32_t connector_id) {
    for (int pass = 0; pass < 2; ++pass) {
        static const std::string sql =
            fmt::format("SELECT {}, id AS connector_row_id FROM connectors WHERE charge_point_id = ? AND connector_id = ?",
                        kConnectorPricingColumns);
        auto price = prepare(db, sql);
        price.bind_all(charge_point_id, connector_id);
        if (price.step()) {
            const RowReader row(price);
            return ConnectorPrice{.pricing = read_connector_pricing(row), .row_id = row.i64("connector_row_id")};
        }
        if (pass == 0) add_connector_if_missing(db, charge_point_id, connector_id);
    }
    auto station = prepare(db, "SELECT 1 FROM charge_points WHERE id = ?");
    if (!station.bind_all(charge_point_id).step())
        return shared::fail(DomainError::not_found("ChargePoint", "id", charge_point_id));
    return shared::fail(DomainError::not_found("Connector", "id", fmt::format("{}:{}", charge_point_id, connector_id)));
}

// The row a stop addresses, and whether the station's final reading of it was taken already.
struct StopTarget {
    TransactionRow row;
    bool final_reading_taken = false;
};

// The first row of `sql` for `values`.
std::optional<StopTarget> stop_target(SQLite::Database& db, const std::string& sql, const auto&... values) {
    auto st = prepare(db, sql);
    if (!st.bind_all(values...).step()) return std::nullopt;
    return StopTarget{.row = read_transaction_row(st),
                      .final_reading_taken = RowReader(st).boolean("final_reading_taken")};
}

// By id; or the station's latest session under the station's own id, and only when that id names
// none, the connector's Active session that has no station id (never one the station named
// otherwise).
std::optional<StopTarget> row_to_stop(SQLite::Database& db, const domain::StopRequest& request) {
    static const std::string by_id =
        fmt::format("SELECT {}, final_reading_taken FROM transactions WHERE id = ?", kTransactionColumns);
    if (request.transaction_id != 0) return stop_target(db, by_id, request.transaction_id);
    if (!request.charge_point_id || !request.station_transaction_id) return std::nullopt;
    static const std::string named = fmt::format(
        "SELECT {}, final_reading_taken FROM transactions WHERE charge_point_id = ? AND station_transaction_id = ? "
        "ORDER BY id DESC LIMIT 1",
        kTransactionColumns);
    if (auto found = stop_target(db, named, *request.charge_point_id, *request.station_transaction_id)) return found;
    if (!request.connector_id) return std::nullopt;
    static const std::string active = fmt::format(
        "SELECT {}, final_reading_taken FROM transactions WHERE charge_point_id = ? AND connector_id = ? "
        "AND status = 'Active' AND station_transaction_id IS NULL LIMIT 1",
        kTransactionColumns);
    return stop_target(db, active, *request.charge_point_id, *request.connector_id);
}

// The target's session moves into it.
domain::StoredSession stored_session(StopTarget& target) {
    return domain::StoredSession{.session = std::move(target.row.session),
                                 .billed_total = target.row.bill.total_cost,
                                 .final_reading_taken = target.final_reading_taken};
}

// What a job wrote, in plain values.
struct StopJob {
    domain::StopChange change;
    std::int64_t stored_energy = 0;                 // the row's energy as found (a change recomputes it)
    std::optional<domain::PricedSession> billed{};  // the bill written
    std::optional<DomainError> billing_error{};
};

// A stop's own columns, bound in this order: the reading, the time, the reason, the energy, the status.
constexpr std::string_view kStopAssignments =
    "meter_stop = ?, stopped_at = ?, stop_reason = ?, energy_consumed = ?, status = ?";

// The start a stop gave a session that had none (its row is still Active: written before the stop).
void write_taken_start(SQLite::Database& db, const domain::StopChange& change) {
    if (!change.start_taken) return;
    auto start = prepare(db,
                         "UPDATE transactions SET meter_start = ?, start_reading_pending = FALSE "
                         "WHERE id = ? AND start_reading_pending");
    start.bind_all(change.session.meter_start, change.session.id).exec();
}

// Writes the row change of the plan; false when the row was not in the state the plan was made
// from (not reached: the writer runs one job at a time).
bool apply_change(SQLite::Database& db, const domain::StopChange& change) {
    const auto& t = change.session;
    write_taken_start(db, change);
    if (change.take_final_reading) {
        auto taken =
            prepare(db, "UPDATE transactions SET final_reading_taken = TRUE WHERE id = ? AND NOT final_reading_taken");
        if (taken.bind_all(t.id).exec() == 0) return false;
    }
    const std::int64_t meter_stop = t.meter_stop.value_or(t.meter_start);
    const std::int64_t energy = domain::delivered_energy_wh(t.meter_start, meter_stop);
    switch (change.effect) {
        case domain::StopEffect::none: return true;
        case domain::StopEffect::stopped: {
            static const std::string sql =
                fmt::format("UPDATE transactions SET {} WHERE id = ? AND status = 'Active'", kStopAssignments);
            auto stop = prepare(db, sql);
            stop.bind_all(meter_stop, t.stopped_at, t.stop_reason, energy, domain::to_string(t.status), t.id);
            return stop.exec() != 0;
        }
        case domain::StopEffect::raised: {
            auto raise = prepare(db,
                                 "UPDATE transactions SET meter_stop = ?, energy_consumed = ? "
                                 "WHERE id = ? AND status = 'Completed' AND meter_stop < ?");
            return raise.bind_all(meter_stop, energy, t.id, meter_stop).exec() != 0;
        }
    }
    return false;
}

// Writes the bill the plan asks for at the connector's price, with what the counters gain.
void apply_bill(SQLite::Database& db, StopJob& job, const domain::BillingRules& rules) {
    const auto& change = job.change;
    if (change.bill == domain::BillKind::none) return;
    const auto& t = change.session;
    auto price = connector_price(db, t.charge_point_id, t.connector_id);
    if (!price) {
        job.billing_error = std::move(price.error());
        return;
    }
    auto priced = domain::plan_bill(change, price->pricing, rules);
    if (!priced) {
        job.billing_error = std::move(priced.error());
        return;
    }
    const bool first = change.bill == domain::BillKind::first;
    if (write_bill(db, priced->bill, first) == 0) return;
    add_to_connector_counters_of_row(db, price->row_id, priced->charge, first ? 1 : 0);
    job.billed = std::move(*priced);
}

// The usual stop, an Active session stopped and billed for the first time, in one UPDATE of its
// row: one pass over the row's indexes and its totals' trigger instead of one for the stop and one
// for the bill, to the same row, counters and totals. False when it writes nothing (another change,
// no price, or the row not as planned): the stop and the bill are then written in turn.
bool stop_and_bill_at_once(SQLite::Database& db, StopJob& job, const domain::BillingRules& rules) {
    const auto& change = job.change;
    if (change.effect != domain::StopEffect::stopped || change.bill != domain::BillKind::first ||
        change.take_final_reading)
        return false;
    const auto& t = change.session;
    auto price = connector_price(db, t.charge_point_id, t.connector_id);
    if (!price) return false;
    auto priced = domain::plan_bill(change, price->pricing, rules);
    if (!priced) return false;
    static const std::string sql =
        fmt::format("UPDATE transactions SET {}, {} WHERE id = ? AND status = 'Active' AND total_cost IS NULL",
                    kStopAssignments, assignment_list<kTransactionBillTable>);
    write_taken_start(db, change);
    auto st = prepare(db, sql);
    const auto& b = priced->bill;
    // The energy is the bill's, as the bill's own write would leave it.
    bind_stored(st, std::tuple_cat(std::tuple{t.meter_stop.value_or(t.meter_start), t.stopped_at, t.stop_reason,
                                              b.energy_wh, domain::to_string(t.status)},
                                   stored_values<kTransactionBillTable>(b), std::tuple{t.id}));
    if (st.exec() == 0) return false;
    add_to_connector_counters_of_row(db, price->row_id, priced->charge, 1);
    job.billed = std::move(*priced);
    return true;
}

// The records of a job's plain values: the session and the bill written.
domain::StopAndBillOutcome outcome_of(StopJob job) {
    auto& t = job.change.session;
    const bool changed = job.change.effect != domain::StopEffect::none || job.billed;
    const std::int64_t energy =
        changed ? domain::delivered_energy_wh(t.meter_start, t.meter_stop.value_or(t.meter_start)) : job.stored_energy;
    return domain::StopAndBillOutcome{.transaction = std::move(t),
                                      .stopped_now = job.change.effect == domain::StopEffect::stopped,
                                      .effect = job.change.effect,
                                      .energy_wh = energy,
                                      .previous_meter_stop = job.change.previous_meter_stop,
                                      .final_reading_taken = job.change.take_final_reading,
                                      .billed = std::move(job.billed),
                                      .billing_error = std::move(job.billing_error)};
}

}  // namespace

void bind_billing_sql(domain::storage::Store& store, const DbConnection& db, const domain::BillingRules& rules) {
    store.bind<bill_ops::StopAndBill>([db, rules](bill_ops::StopAndBill op) -> AsyncResult<domain::StopAndBillOutcome> {
        const auto& request = op.request;
        // One writer job: the stop, its bill and the connector counters commit together, so an
        // acknowledged stop is never left unbilled by a crash between them.
        auto job = co_await db_call(db, [&](SQLite::Database& c) -> Result<StopJob> {
            auto target = row_to_stop(c, request);
            // Named by the station's id: nothing of that name is no failure, there is nothing to stop.
            if (!target && request.transaction_id == 0) return StopJob{};
            if (!target) return shared::fail(transaction_not_found(request.transaction_id));
            const std::int64_t stored_energy = target->row.energy_consumed.value_or(0);
            auto change = domain::plan_stop(stored_session(*target), request, shared::utc_now());
            if (!change) return shared::fail(std::move(change.error()));
            StopJob job{.change = std::move(*change), .stored_energy = stored_energy};
            if (stop_and_bill_at_once(c, job, rules)) return job;
            if (!apply_change(c, job.change)) return StopJob{.change = {.session = std::move(job.change.session)}};
            apply_bill(c, job, rules);
            return job;
        });
        if (!job) co_return std::unexpected(std::move(job.error()));
        co_return outcome_of(std::move(*job));
    });

    bind_sql<bill_ops::FindUnbilledStopped>(store, db, [](SQLite::Database& c, const bill_ops::FindUnbilledStopped&) {
        auto st = prepare(c,
                          "SELECT id FROM transactions WHERE status = 'Completed' AND stopped_at IS NOT NULL "
                          "AND total_cost IS NULL ORDER BY id");
        std::vector<std::int32_t> ids;
        while (st.step()) ids.push_back(RowReader(st).i32("id"));
        return ids;
    });

    store.bind<bill_ops::BillStopped>(
        [db, rules](bill_ops::BillStopped op) -> AsyncResult<std::optional<domain::PricedSession>> {
            const auto transaction_id = op.transaction_id;
            auto job = co_await db_call(db, [&](SQLite::Database& c) -> Result<StopJob> {
                auto target = row_to_stop(c, domain::StopRequest{.transaction_id = transaction_id});
                if (!target) return shared::fail(transaction_not_found(transaction_id));
                StopJob job{.change = domain::plan_missing_bill(stored_session(*target))};
                apply_bill(c, job, rules);
                return job;
            });
            if (!job) co_return std::unexpected(std::move(job.error()));
            if (job->billing_error) co_return std::unexpected(std::move(*job->billing_error));
            co_return std::move(job->billed);
        });
}

}  // namespace velkora::infra::db
