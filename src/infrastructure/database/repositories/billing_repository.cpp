#include "infrastructure/database/repositories/billing_repository.hpp"

#include "domain/charge_point/charge_point.hpp"
#include "infrastructure/database/entities/sql_values.hpp"
#include "infrastructure/database/repositories/connector_counters.hpp"
#include "infrastructure/database/repositories/db_call.hpp"
#include "infrastructure/database/repositories/transaction_repository.hpp"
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

// Writes the six bill columns, and with `with_energy` the energy they were made from;
// `condition` narrows which row state may be overwritten.
int write_bill(SQLite::Database& db, const BillingUpdate& b, std::string_view condition, bool with_energy = false) {
    auto st = prepare(db, fmt::format("UPDATE transactions SET {}currency = ?, energy_cost = ?, time_cost = ?, "
                                      "session_fee = ?, total_cost = ?, billing_status = ? WHERE id = ?{}",
                                      with_energy ? "energy_consumed = ?, " : "", condition));
    int index = 0;
    if (with_energy) st.bind(++index, b.energy_wh);
    st.bind(++index, b.currency);
    st.bind(++index, b.energy_cost);
    st.bind(++index, b.time_cost);
    st.bind(++index, b.session_fee);
    st.bind(++index, b.total_cost);
    st.bind(++index, domain::to_string(b.billing_status));
    st.bind(++index, b.transaction_id);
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

AsyncResult<std::optional<BillingUpdate>> DbBillingRepository::get_billing(std::int32_t transaction_id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) -> std::optional<BillingUpdate> {
        auto st = prepare(db, fmt::format("SELECT {} FROM transactions WHERE id = ?", kTransactionColumns));
        st.bind_all(transaction_id);
        if (!st.step()) return std::nullopt;
        return billing_from_row(read_transaction_row(st));
    });
}

namespace {

// The connector's price, or why the session cannot be priced. A connector the station never
// announced is added first: its session is billed like any other.
Result<std::pair<std::int64_t, std::string>> connector_price(SQLite::Database& db, const std::string& charge_point_id,
                                                             std::int32_t connector_id) {
    for (int pass = 0; pass < 2; ++pass) {
        auto price = prepare(
            db, "SELECT price_per_kwh, currency FROM connectors WHERE charge_point_id = ? AND connector_id = ?");
        price.bind_all(charge_point_id, connector_id);
        if (price.step()) {
            const RowReader r(price);
            return std::pair{r.i64("price_per_kwh"), r.text("currency")};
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

std::optional<StopTarget> stop_target(Statement& st) {
    if (!st.step()) return std::nullopt;
    return StopTarget{.row = read_transaction_row(st), .final_reading_taken = RowReader(st).boolean("final_reading_taken")};
}

// By id; or the station's latest session under the station's own id, and only when that id names
// none, the connector's Active session that has no station id (never one the station named
// otherwise).
std::optional<StopTarget> row_to_stop(SQLite::Database& db, const domain::StopRequest& request) {
    if (request.transaction_id != 0) {
        static const std::string sql =
            fmt::format("SELECT {}, final_reading_taken FROM transactions WHERE id = ?", kTransactionColumns);
        auto st = prepare(db, sql);
        st.bind_all(request.transaction_id);
        return stop_target(st);
    }
    if (!request.charge_point_id || !request.station_transaction_id) return std::nullopt;
    static const std::string named_sql = fmt::format(
        "SELECT {}, final_reading_taken FROM transactions WHERE charge_point_id = ? AND station_transaction_id = ? "
        "ORDER BY id DESC LIMIT 1",
        kTransactionColumns);
    auto named = prepare(db, named_sql);
    named.bind_all(*request.charge_point_id, *request.station_transaction_id);
    if (auto found = stop_target(named)) return found;
    if (!request.connector_id) return std::nullopt;
    static const std::string active_sql = fmt::format(
        "SELECT {}, final_reading_taken FROM transactions WHERE charge_point_id = ? AND connector_id = ? "
        "AND status = 'Active' AND station_transaction_id IS NULL LIMIT 1",
        kTransactionColumns);
    auto active = prepare(db, active_sql);
    active.bind_all(*request.charge_point_id, *request.connector_id);
    return stop_target(active);
}

// Energy as stored: the delivered energy, saturated to the column's range.
std::int32_t stored_energy(std::int32_t meter_start, std::int32_t meter_stop) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(domain::delivered_energy_wh(meter_start, meter_stop),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// What a stop job found and wrote, in plain values; the records are made from them after it.
struct StopJob {
    TransactionRow row;  // as stored after the job (its bill columns excepted)
    domain::StopEffect effect = domain::StopEffect::none;
    std::int32_t previous_meter_stop = 0;
    std::optional<std::pair<std::int64_t, std::string>> billed_at;  // the connector price of the bill written
    domain::ConnectorCharge counted;                                // what the connector counters gained
    std::optional<DomainError> billing_error;
};

// Writes the bill of the stopped session in `job.row` at its connector's price; with
// `first_bill` only while it has none, adding one session to the counters, otherwise over the
// bill it has (the counters gain the difference to `counted_before`).
void write_session_bill(SQLite::Database& db, StopJob& job, bool first_bill,
                        const domain::ConnectorCharge& counted_before = {}) {
    const auto& row = job.row;
    auto price = connector_price(db, row.charge_point_id, row.connector_id);
    if (!price) {
        job.billing_error = std::move(price.error());
        return;
    }
    const std::int32_t energy = row.energy_consumed.value_or(0);
    auto amount = domain::energy_amount(row.id, energy, price->first);
    if (!amount) {
        job.billing_error = std::move(amount.error());
        return;
    }
    const BillingUpdate bill{.transaction_id = row.id,
                             .energy_wh = energy,
                             .energy_cost = static_cast<std::int32_t>(*amount),
                             .total_cost = static_cast<std::int32_t>(*amount),
                             .currency = price->second,
                             .billing_status = domain::BillingStatus::Calculated};
    if (write_bill(db, bill, first_bill ? " AND total_cost IS NULL" : "", true) == 0) return;
    job.counted = domain::ConnectorCharge{.charge_point_id = row.charge_point_id,
                                          .connector_id = row.connector_id,
                                          .energy_wh = energy - counted_before.energy_wh,
                                          .amount = *amount - counted_before.amount};
    add_to_connector_counters(db, job.counted, first_bill ? 1 : 0);
    job.billed_at = std::move(*price);
}

// A session closed early (an accepted remote stop, at the last reading then stored) gets the
// station's final reading, once: a higher one raises it, the bill is made again for the whole
// session and the counters gain only the difference to what they counted.
void take_final_reading(SQLite::Database& db, StopJob& job, const domain::StopRequest& request) {
    auto& row = job.row;
    auto taken = prepare(db, "UPDATE transactions SET final_reading_taken = TRUE WHERE id = ? AND NOT final_reading_taken");
    if (taken.bind_all(row.id).exec() == 0) return;
    if (request.reading != domain::StopReading::given || !row.meter_stop || request.meter_stop <= *row.meter_stop)
        return;
    const std::int32_t meter_stop = request.meter_stop;
    job.previous_meter_stop = *row.meter_stop;
    const std::int32_t energy = stored_energy(row.meter_start, meter_stop);
    auto raise = prepare(db,
                         "UPDATE transactions SET meter_stop = ?, energy_consumed = ? "
                         "WHERE id = ? AND status = 'Completed' AND meter_stop < ?");
    if (raise.bind_all(meter_stop, energy, row.id, meter_stop).exec() == 0) return;
    job.effect = domain::StopEffect::raised;
    row.meter_stop = meter_stop;
    row.energy_consumed = energy;
    if (!row.total_cost) {
        write_session_bill(db, job, true);  // its first bill had failed
        return;
    }
    const domain::ConnectorCharge counted_before{
        .energy_wh = domain::delivered_energy_wh(row.meter_start, job.previous_meter_stop), .amount = *row.total_cost};
    write_session_bill(db, job, false, counted_before);
}

// Stops the Active session in `job.row` at the reading its request chose.
bool stop_active(SQLite::Database& db, StopJob& job, domain::StopRequest& request) {
    auto& row = job.row;
    std::int32_t meter_stop = request.meter_stop;
    if (request.reading == domain::StopReading::last_stored)
        meter_stop = row.meter_stop.value_or(row.last_meter_value.value_or(row.meter_start));
    else if (request.reading == domain::StopReading::start)
        meter_stop = row.meter_start;
    row.meter_stop = meter_stop;
    row.stopped_at = shared::utc_now();
    row.stop_reason = std::move(request.stop_reason);
    row.energy_consumed = stored_energy(row.meter_start, meter_stop);
    row.status = std::string(domain::to_string(domain::TransactionStatus::Completed));
    auto stop = prepare(db,
                        "UPDATE transactions SET meter_stop = ?, stopped_at = ?, stop_reason = ?, "
                        "energy_consumed = ?, status = ? WHERE id = ? AND status = 'Active'");
    stop.bind_all(row.meter_stop, row.stopped_at, row.stop_reason, row.energy_consumed, row.status, row.id);
    if (stop.exec() == 0) return false;  // not reached: the writer runs one job at a time
    job.effect = domain::StopEffect::stopped;
    return true;
}

// The records of a job's plain values: the session and the bill written.
domain::StopAndBillOutcome outcome_of(StopJob job) {
    domain::StopAndBillOutcome out{.transaction = model_to_domain(job.row),
                                   .stopped_now = job.effect == domain::StopEffect::stopped,
                                   .effect = job.effect,
                                   .energy_wh = job.row.energy_consumed.value_or(0),
                                   .previous_meter_stop = job.previous_meter_stop,
                                   .billing_error = std::move(job.billing_error)};
    if (job.billed_at) {
        auto priced = domain::price_session(out.transaction, job.billed_at->first, job.billed_at->second);
        if (priced) {
            priced->charge = std::move(job.counted);
            out.billed = std::move(*priced);
        }
    }
    return out;
}

}  // namespace

AsyncResult<domain::StopAndBillOutcome> DbBillingRepository::stop_and_bill(domain::StopRequest request) {
    // One writer job: the stop, its bill and the connector counters commit together, so an
    // acknowledged stop is never left unbilled by a crash between them.
    auto job = co_await db_call(db_, [&](SQLite::Database& db) -> Result<StopJob> {
        auto target = row_to_stop(db, request);
        // Named by the station's id: nothing of that name is no failure, there is nothing to stop.
        if (!target && request.transaction_id == 0) return StopJob{};
        if (!target || (request.charge_point_id && target->row.charge_point_id != *request.charge_point_id))
            return shared::fail(transaction_not_found(request.transaction_id));
        StopJob job{.row = std::move(target->row)};
        if (job.row.status != domain::to_string(domain::TransactionStatus::Active)) {
            if (request.final_reading && !target->final_reading_taken &&
                job.row.stop_reason == domain::kRemoteStopReason)
                take_final_reading(db, job, request);
            return job;
        }
        if (stop_active(db, job, request)) write_session_bill(db, job, true);
        return job;
    });
    if (!job) co_return std::unexpected(std::move(job.error()));
    co_return outcome_of(std::move(*job));
}

AsyncResult<std::optional<domain::PricedSession>> DbBillingRepository::bill_stopped(std::int32_t transaction_id) {
    auto job = co_await db_call(db_, [&](SQLite::Database& db) -> Result<StopJob> {
        auto target = row_to_stop(db, domain::StopRequest{.transaction_id = transaction_id});
        if (!target) return shared::fail(transaction_not_found(transaction_id));
        StopJob job{.row = std::move(target->row)};
        if (job.row.total_cost || !job.row.stopped_at) return job;
        // Stored by an older version, possibly negative: the energy it is billed and counted at.
        job.row.energy_consumed = stored_energy(job.row.meter_start, job.row.meter_stop.value_or(job.row.meter_start));
        write_session_bill(db, job, true);
        return job;
    });
    if (!job) co_return std::unexpected(std::move(job.error()));
    if (job->billing_error) co_return std::unexpected(std::move(*job->billing_error));
    co_return outcome_of(std::move(*job)).billed;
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
