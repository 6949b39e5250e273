/*
 * Closes charging sessions and tells the log and the event bus what came of it. SessionStop::stop
 * hands the stop to the billing service, then announces according to the result: a raised reading,
 * a session stopped now, or nothing new. The remote and the forced stop first load the transaction
 * to turn away those that are missing or not Active, then go through that same method with their
 * own reading rule and log lines. The early look is not binding, since the row may change before
 * the stop is written; the `stopped_now` flag of the result tells whether this call did it.
 */
#include "application/charging/session_stop.hpp"

#include "application/charging/handlers/billing_on_stop.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"
#include "domain/storage/store.hpp"
#include "domain/storage/charge_points.hpp"
#include "domain/storage/transactions.hpp"
#include "shared/logging/log.hpp"
#include "shared/text/plain_number.hpp"

namespace velkora::app {

namespace {

// One logger for each area, so the lines of a remote or forced stop appear under another name than
// the billing and charging lines of the shared path.
const log::Logger kStopBillingLog("billing");
const log::Logger kStopChargingLog("charging");
const log::Logger kRemoteStopLog("commands");
const log::Logger kForceStopLog("transactions");

// Gives an empty text when no billing error was recorded, so the `unbilled` line can be written
// without a further check.
std::string billing_error_text(const StopAndBillResult& done) {
    return done.billing_error ? done.billing_error->display() : std::string();
}

}  // namespace

// The lambdas keep the two views, not copies of the texts, so the characters behind `billed` and
// `failed` must outlive the returned lines; string literals do.
StopLogLines station_billing_lines(std::string_view billed, std::string_view failed) {
    // An empty `stopped` is allowed, because stop tests each callback before calling it. `raised`
    // is not named here and keeps its default text.
    return StopLogLines{
        .stopped = {},
        .billed =
            [billed](const StopAndBillResult& done, const BillingResult& bill) {
                kStopBillingLog.with(log::Level::info, billed,
                                     {{"charge_point_id", done.transaction.charge_point_id},
                                      {"transaction_id", done.transaction.id},
                                      {"total_cost", major_units(bill.total_cost)},
                                      {"currency", bill.currency},
                                      {"energy_kwh", kwh(bill.energy_wh)}});
            },
        .unbilled =
            [failed](const StopAndBillResult& done, const std::string& why) {
                kStopBillingLog.with(log::Level::error, failed,
                                     {{"charge_point_id", done.transaction.charge_point_id},
                                      {"transaction_id", done.transaction.id},
                                      {"error", why}});
            },
    };
}

// `lines` is a reference held across the wait for the billing job, so the caller must keep it, and
// whatever its lambdas capture by reference, alive until this coroutine ends. `request` is taken
// by value and belongs to the coroutine, which is why its fields can be moved out.
boost::asio::awaitable<shared::Result<StopAndBillResult>> SessionStop::stop(SessionStopRequest request,
                                                                            const StopLogLines& lines) {
    // Named: g++ 12 destroys temporaries passed to a coroutine twice.
    domain::StopRequest job = std::move(request.stop);
    // Just the `stop` part of the request has been moved away; the time, id tag and reason are
    // still needed for the events after this wait.
    auto done = co_await billing_.stop_and_bill(std::move(job));
    if (!done) co_return done;
    const auto& t = done->transaction;

    // Tested before `stopped_now`, so a raise is announced whatever that flag says. The session
    // had already been stopped, so this branch publishes the new bill but no second
    // TransactionStopped, and it calls none of the caller's callbacks.
    if (done->effect == domain::StopEffect::raised) {
        if (done->bill) log_billed(*done->bill);
        const auto figures = stop_figures(done->bill);
        kStopChargingLog.with(log::Level::info, lines.raised,
                              {{"charge_point_id", t.charge_point_id},
                               {"transaction_id", t.id},
                               {"meter_stop_before", done->previous_meter_stop},
                               {"meter_stop", t.meter_stop.value_or(t.meter_start)},
                               {"energy_kwh", kwh(done->energy_wh)},
                               {"total_cost", figures.total_cost},
                               {"currency", figures.currency}});
        if (done->bill) events_.publish(transaction_billed_event(*done->bill, t.charge_point_id, request.time));
        co_return done;
    }
    // The row was not changed by this call. Leaving here keeps a repeated stop from billing lines
    // and events being issued twice.
    if (!done->stopped_now) co_return done;

    if (lines.stopped) lines.stopped(*done);
    // The billed event goes out before TransactionStopped below, and an unbilled session gets a
    // log line but no billed event.
    if (done->bill) {
        log_billed(*done->bill);
        if (lines.billed) lines.billed(*done, *done->bill);
        events_.publish(transaction_billed_event(*done->bill, t.charge_point_id, request.time));
    } else if (lines.unbilled) {
        lines.unbilled(*done, billing_error_text(*done));
    }
    auto figures = stop_figures(done->bill);
    // Replaces the energy just when there is no bill and the caller asked for it: an unbilled
    // session of 7,500 Wh is then reported with its energy instead of 0. A bill's own figures are
    // never overwritten.
    if (!done->bill && request.energy_without_bill) figures.energy_consumed_kwh = kwh(done->energy_wh);
    // The transaction's fields are copied, not moved, because `done` is still returned to the
    // caller. Without a stored stop reading the start reading stands in, so the event does not
    // show a stop below the start.
    events_.publish(TransactionStoppedEvent{
        .charge_point_id = t.charge_point_id,
        .transaction_id = t.id,
        .id_tag = request.id_tag_of_session ? std::optional(t.id_tag) : std::move(request.id_tag),
        .meter_stop = t.meter_stop.value_or(t.meter_start),
        .energy_consumed_kwh = figures.energy_consumed_kwh,
        .total_cost = figures.total_cost,
        .currency = std::move(figures.currency),
        .reason = std::move(request.reason),
        .timestamp = request.time,
        .external_order_id = t.external_order_id});
    co_return done;
}

// `cp` is a reference that is read again after each wait and captured by the log lines, so the
// caller's string must live until the coroutine has finished. Nothing is returned: each outcome
// ends in a log line.
boost::asio::awaitable<void> complete_remote_stop(SessionStop& stops, domain::storage::Store& repositories,
                                                  const std::string& cp, std::int32_t transaction_id) {
    auto found = co_await repositories.run<domain::storage::transactions::FindById>(transaction_id);
    // Two levels are unpacked: a failed `found` is a storage error, while a successful but empty
    // one means that there is no such transaction.
    if (!found) {
        kRemoteStopLog.error("[{}] Failed to get transaction {}: {}", cp, transaction_id, found.error().display());
        co_return;
    }
    if (!*found) {
        kRemoteStopLog.warn("[{}] Transaction {} not found for proactive stop", cp, transaction_id);
        co_return;
    }
    const domain::Transaction& loaded = **found;
    // Tested before the status, so a wrong station is told apart from a session that has already
    // ended. The stop request below carries `cp` as well.
    if (loaded.charge_point_id != cp) {
        kRemoteStopLog.warn("[{}] Transaction {} belongs to charge point {}, not stopped", cp, transaction_id,
                            loaded.charge_point_id);
        co_return;
    }
    if (loaded.status != domain::TransactionStatus::Active) {
        kRemoteStopLog.warn("[{}] Transaction {} already stopped", cp, transaction_id);
        co_return;
    }

    // At the last reading the row holds when the stop is written; only an Active row of this
    // station is stopped.
    const StopLogLines lines{
        .stopped =
            [&](const StopAndBillResult&) {
                kRemoteStopLog.info("[{}] Transaction {} stopped proactively after RemoteStop accepted", cp,
                                    transaction_id);
            },
        .billed =
            [&](const StopAndBillResult&, const BillingResult& bill) {
                kRemoteStopLog.info("[{}] Billing calculated for transaction {}: {} {}", cp, transaction_id,
                                    shared::plain_number(major_units(bill.total_cost)), bill.currency);
            },
        .unbilled =
            [&](const StopAndBillResult&, const std::string& why) {
                kRemoteStopLog.warn("[{}] Billing failed for transaction {}: {}", cp, transaction_id, why);
            },
    };
    // The station's acceptance brings no reading and no id tag, so the last stored reading and the
    // session's own tag are used. Naming the station binds the write itself to it, not just the
    // check above.
    SessionStopRequest request{.stop = {.transaction_id = transaction_id,
                                        .stop_reason = std::string(domain::kRemoteStopReason),
                                        .reading = domain::StopReading::last_stored,
                                        .charge_point_id = cp},
                               .time = shared::utc_now(),
                               .id_tag_of_session = true,
                               .reason = std::string(domain::kRemoteStopReason),
                               .energy_without_bill = true};
    auto stopped = co_await stops.stop(std::move(request), lines);
    // SessionStop::stop returns its error unlogged, and this coroutine has no result to pass it
    // on, so it has to be logged here.
    if (!stopped) {
        kRemoteStopLog.error("[{}] Failed to update transaction {} after RemoteStop: {}", cp, transaction_id,
                             stopped.error().display());
        co_return;
    }
    // Its own stop message was faster; that path bills it.
    if (!stopped->stopped_now) kRemoteStopLog.warn("[{}] Transaction {} already stopped", cp, transaction_id);
}

// A missing or already stopped transaction is a normal result with its own kind; the error side is
// kept for failures of the lookup or of the stop.
boost::asio::awaitable<shared::Result<ForceStopResult>> force_stop(SessionStop& stops,
                                                                   domain::storage::Store& repositories,
                                                                   std::int32_t transaction_id) {
    using Kind = ForceStopResult::Kind;
    auto found = co_await repositories.run<domain::storage::transactions::FindById>(transaction_id);
    if (!found) co_return shared::fail(std::move(found.error()));
    if (!*found) co_return ForceStopResult{.kind = Kind::not_found};
    if ((*found)->status != domain::TransactionStatus::Active)
        co_return ForceStopResult{.kind = Kind::already_stopped, .transaction = std::move(**found)};

    // Closes with zero energy whatever meter data arrived: nothing is sent to the station. A
    // station still charging completes the session with its own final reading, which raises the
    // stored reading and bill once. Of two stops racing (another forced stop, the station's own
    // report), only the one that changed the row bills it.
    const StopLogLines lines{
        .stopped =
            [](const StopAndBillResult& done) {
                kForceStopLog.info("Transaction {} force-stopped (CP: {}, Connector: {})", done.transaction.id,
                                   done.transaction.charge_point_id, done.transaction.connector_id);
            },
        .billed =
            [](const StopAndBillResult& done, const BillingResult& bill) {
                kForceStopLog.info("Billing calculated for force-stopped transaction {}: {} {}", done.transaction.id,
                                   major_units(bill.total_cost), bill.currency);
            },
        .unbilled =
            [](const StopAndBillResult& done, const std::string& why) {
                kForceStopLog.warn("Billing failed for force-stopped transaction {}: {}", done.transaction.id, why);
            },
    };
    // No station is named, since the operator gives the transaction id alone. `start` takes the
    // start reading as the stop reading: a session begun at 12,000 Wh closes at 12,000 with zero
    // energy.
    SessionStopRequest request{.stop = {.transaction_id = transaction_id,
                                        .stop_reason = std::string(domain::kForceStopReason),
                                        .reading = domain::StopReading::start},
                               .time = shared::utc_now(),
                               .id_tag_of_session = true,
                               .reason = std::string(domain::kForceStopReason),
                               .energy_without_bill = true};
    auto done = co_await stops.stop(std::move(request), lines);
    if (!done) {
        // The row was found above but was gone when the stop ran; the caller gets the same answer
        // as if it had never been found.
        if (done.error().is(shared::DomainError::Kind::NotFound)) co_return ForceStopResult{.kind = Kind::not_found};
        co_return shared::fail(std::move(done.error()));
    }
    // Another stop came first. Returning here leaves the connector alone, since it may already be
    // in use for something else.
    if (!done->stopped_now) co_return ForceStopResult{.kind = Kind::already_stopped, .transaction = done->transaction};

    // The connector is Available again; a station that is gone skips this quietly.
    const auto& stopped = done->transaction;
    // The limit comes from the default settings of the charge point service, not from a configured
    // instance.
    const std::size_t max_connectors = ChargePointService::Settings{}.max_connectors_per_station;
    auto freed = co_await repositories.run<domain::storage::charge_points::SetConnectorStatus>(
        stopped.charge_point_id, stopped.connector_id, domain::ConnectorStatus::Available, max_connectors);
    // The stop is already stored at this point, so a failed connector update is logged and the
    // result remains `stopped`.
    if (!freed) {
        kForceStopLog.warn("Failed to update connector {} status after force-stop: {}", stopped.connector_id,
                           freed.error().display());
    } else if (*freed == domain::ConnectorStatusWrite::stored) {
        // Published just when the status was really written, so listeners do not hear of a change
        // on a connector that was skipped.
        stops.events().publish(
            ConnectorStatusChangedEvent{.charge_point_id = stopped.charge_point_id,
                                        .connector_id = static_cast<std::uint32_t>(stopped.connector_id),
                                        .status = "Available",
                                        .error_code = std::nullopt,
                                        .info = "Force-stopped transaction",
                                        .timestamp = shared::utc_now()});
    }
    // Has to stay last: `stopped` refers to this same transaction, and the move empties it.
    co_return ForceStopResult{.kind = Kind::stopped, .transaction = std::move(done->transaction)};
}

}  // namespace velkora::app
