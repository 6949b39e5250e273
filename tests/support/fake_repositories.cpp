/*
 * Answers storage operations from in-memory maps, so code above the storage layer can be tested
 * without a database. The constructor binds a handler for each supported operation type, and the
 * handlers read and change the same maps that a test can seed beforehand and inspect afterwards.
 * Where a handler supports injected failures, that check comes before any other work, so a failed
 * operation leaves the data as it was. Readings, stops and bills are worked out by the domain's
 * planning functions; the handlers here only store the outcome. Nothing is locked, so operations
 * and test access must not overlap across threads.
 */
#include "support/fake_repositories.hpp"
#include "support/refusing_repositories.hpp"

#include "domain/billing/bill_plan.hpp"
#include "domain/billing/pricing.hpp"
#include "domain/storage/billing.hpp"
#include "domain/storage/transactions.hpp"
#include "domain/storage/charge_points.hpp"
#include "domain/storage/reservations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace velkora::test {

using domain::AsyncResult;
using shared::DomainError;

namespace {
// A busy database: the kind of failure a retry can get past.
DomainError injected() { return DomainError::storage("injected", DomainError::StorageFault::busy); }

// The session check of a tag: an unknown one is added as Accepted, a stored one that is not
// Accepted is refused.
domain::SessionTagCheck check_session_tag(FakeRepositories& f, const std::string& id_tag) {
    // For a tag not yet stored, the first check adds it and reports registration_tried; the second
    // finds it Accepted and reports plain acceptance. A stored tag with another status is refused
    // and keeps that status, but registration still counts as tried.
    auto tag = f.tag_rows.find(id_tag);
    if (tag != f.tag_rows.end() && tag->second == domain::IdTagStatus::Accepted) return {.accepted = true};
    if (tag != f.tag_rows.end()) return {.accepted = false, .registration_tried = true};
    f.tag_rows[id_tag] = domain::IdTagStatus::Accepted;
    return {.accepted = true, .registration_tried = true};
}
}  // namespace

// Uses up one requested failure of the named operation. With fail_next["tx.start"] at 2, the next
// two starts fail and the third goes through; the entry then stays at 0, which means the same as
// no entry.
bool FakeRepositories::take_failure(const std::string& operation) {
    auto it = fail_next.find(operation);
    if (it == fail_next.end() || it->second == 0) return false;
    --it->second;
    return true;
}

namespace tx_ops = domain::storage::transactions;
namespace bill_ops = domain::storage::billing;

// As the store applies readings: by the domain's reading plan.
void apply_reading(domain::Transaction& row, const domain::MeterReading& sent) {
    // Planned in full from the row as it stands, before any field below is changed.
    const auto change = domain::plan_reading(row, sent);
    // The start value and the pending flag change together, so a row with a new start reading no
    // longer waits for one.
    if (change.start) {
        row.meter_start = *change.start;
        row.start_reading_pending = false;
    }
    const auto& reading = change.stored;
    // A value missing from the reading leaves the earlier one in place: a reading with only power
    // does not clear the state of charge.
    if (reading.last_meter_value) row.last_meter_value = reading.last_meter_value;
    if (reading.current_power_w) row.current_power_w = reading.current_power_w;
    if (reading.current_soc) row.current_soc = reading.current_soc;
    // The time moves on even when the reading brought no values.
    row.last_meter_update = shared::utc_now();
}

// Applies the reading to the first Active row of this station and connector and returns a copy of
// it, or nothing when no session is active. At most one row changes.
std::optional<domain::Transaction> meter_active(FakeRepositories& f, const std::string& charge_point_id,
                                                std::uint32_t connector_id, const domain::MeterReading& reading,
                                                const std::optional<std::string>& station_transaction_id) {
    for (auto& [id, row] : f.transaction_rows) {
        if (row.charge_point_id != charge_point_id || row.connector_id != static_cast<std::int32_t>(connector_id) ||
            row.status != domain::TransactionStatus::Active)
            continue;
        apply_reading(row, reading);
        // Only fills a gap: an id that is already stored is kept, whatever the station sends
        // later.
        if (!row.station_transaction_id) row.station_transaction_id = station_transaction_id;
        return row;
    }
    return std::nullopt;
}

// Expects a variable named f in scope and works only inside a coroutine returning an AsyncResult.
// It belongs first in a handler, before ids are taken or rows changed, so that a retry starts from
// unchanged data.
#define FAIL_IF_ASKED(op) \
    if (f.take_failure(op)) co_return std::unexpected(injected())

namespace {

// The expiry pass over reservation_rows.
void bind_reservations(FakeRepositories& f) {
    namespace reservation_ops = domain::storage::reservations;
    f.bind<reservation_ops::FindExpired>(
        [&f](reservation_ops::FindExpired) -> AsyncResult<std::vector<domain::Reservation>> {
            std::vector<domain::Reservation> out;
            // Taken once, so all rows are compared with the same instant.
            const auto now = shared::utc_now();
            for (auto& [id, r] : f.reservation_rows) {
                // The comparison is strict: a reservation whose expiry date equals now is not
                // listed yet.
                if (r.status == domain::ReservationStatus::Accepted && r.expiry_date < now) out.push_back(r);
            }
            co_return out;
        });
    f.bind<reservation_ops::Expire>([&f](reservation_ops::Expire op) -> AsyncResult<void> {
        FAIL_IF_ASKED("reservation.expire");
        auto row = f.reservation_rows.find(op.id);
        if (row == f.reservation_rows.end())
            co_return std::unexpected(DomainError::not_found("Reservation", "id", std::to_string(op.id)));
        // Goes by id alone; neither the current status nor the expiry date is checked again.
        row->second.status = domain::ReservationStatus::Expired;
        co_return shared::Result<void>{};
    });
}

}  // namespace

namespace {

namespace cps = domain::storage::charge_points;

// Binds `Op` to `answer(op)` (a shared::Result), failing first when the test asked for it.
template <class Op, class Answer>
void bind_fake(FakeRepositories& f, const char* name, Answer answer) {
    // The answer is an ordinary function, and this wrapper makes it a coroutine. Only the pointer
    // of name is kept, so pass a string literal. The captures live in the bound closure, not in
    // the coroutine frame, so the handler must stay bound until a running operation ends.
    f.bind<Op>([&f, name, answer](Op op) -> AsyncResult<domain::storage::ResultOf<Op>> {
        if (f.take_failure(name)) co_return std::unexpected(injected());
        co_return answer(op);
    });
}

template <class T>
std::vector<T> slice(std::vector<T> all, const std::optional<domain::StationPage>& page) {
    // Without a page everything is returned.
    if (!page) return all;
    const auto from = std::min<std::uint64_t>(page->offset, all.size());
    // The limit is cut to what remains before it is added, so a huge limit cannot overflow the
    // sum. With 5 items, offset 3 and limit 10 give from 3 and to 5, the last two items; offset 9
    // gives 5 and 5, an empty page.
    const auto to = from + std::min<std::uint64_t>(page->limit, all.size() - from);
    return {std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(from)),
            std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(to))};
}

// The stations in `f.stations`, written as the store writes them.
void bind_charge_points(FakeRepositories& f) {
    using Found = std::optional<domain::ChargePoint>;
    bind_fake<cps::Save>(f, "cp.save", [&f](const cps::Save& op) {
        // Replaces the whole station, connectors included, or adds it if the id is new.
        f.stations[op.charge_point.id] = op.charge_point;
        return shared::Result<void>{};
    });
    bind_fake<cps::FindById>(f, "cp.find_by_id", [&f](const cps::FindById& op) {
        auto it = f.stations.find(op.id);
        return shared::Result<Found>(it == f.stations.end() ? std::nullopt : Found(it->second));
    });
    bind_fake<cps::FindAll>(f, "cp.find_all", [&f](const cps::FindAll& op) {
        std::vector<domain::ChargePoint> out;
        for (auto& [id, cp] : f.stations) out.push_back(cp);
        return shared::Result<std::vector<domain::ChargePoint>>(slice(std::move(out), op.page));
    });
    bind_fake<cps::FindHeartbeats>(f, "cp.find_heartbeats", [&f](const cps::FindHeartbeats& op) {
        std::vector<domain::StationHeartbeat> out;
        for (auto& [id, cp] : f.stations) out.push_back({cp.id, cp.last_heartbeat, cp.status});
        return shared::Result<std::vector<domain::StationHeartbeat>>(slice(std::move(out), op.page));
    });
    bind_fake<cps::CountStations>(f, "cp.count_stations", [&f](const cps::CountStations& op) {
        // A set, so repeated ids do no harm. The loop goes over stored stations, so a connected id
        // without a station is not counted.
        const std::set<std::string> connected(op.connected_ids.begin(), op.connected_ids.end());
        domain::StationCounts counts;
        counts.total = f.stations.size();
        for (const auto& [id, cp] : f.stations) {
            // Counted before the connection check: a station can be both stale and connected.
            if (domain::is_stale(cp.last_heartbeat, op.now, op.stale_after)) ++counts.stale;
            if (!connected.contains(cp.id)) continue;
            ++counts.connected;
            // Counts stations, not connectors. With three stations stored and only A connected,
            // charging on two connectors, the result is total 3, connected 1, charging 1.
            if (std::ranges::any_of(cp.connectors,
                                    [](const auto& c) { return c.status == domain::ConnectorStatus::Charging; }))
                ++counts.charging;
        }
        return shared::Result<domain::StationCounts>(counts);
    });
    bind_fake<cps::RecordBoot>(f, "cp.record_boot", [&f](const cps::RecordBoot& op) -> shared::Result<void> {
        auto it = f.stations.find(op.station.id);
        // A boot does not create a station; an unknown id is an error.
        if (it == f.stations.end()) return shared::fail(DomainError::not_found("ChargePoint", "id", op.station.id));
        auto& stored = it->second;
        const auto& boot = op.station;
        // Copied field by field rather than assigned whole, so the stored connectors, with their
        // pricing and totals, survive a boot.
        stored.vendor = boot.vendor;
        stored.model = boot.model;
        stored.serial_number = boot.serial_number;
        stored.firmware_version = boot.firmware_version;
        stored.iccid = boot.iccid;
        stored.imsi = boot.imsi;
        stored.ocpp_version = boot.ocpp_version;
        stored.meter_type = boot.meter_type;
        stored.meter_serial_number = boot.meter_serial_number;
        stored.status = boot.status;
        stored.last_heartbeat = boot.last_heartbeat;
        return {};
    });
    bind_fake<cps::UpdateStatus>(f, "cp.update_status", [&f](const cps::UpdateStatus& op) {
        // Keeps each write in order, repeats included, so a test can check the sequence and not
        // just the last status.
        f.status_writes.emplace_back(op.id, op.status);
        f.stations[op.id].status = op.status;
        return shared::Result<void>{};
    });
    bind_fake<cps::RecordHeartbeat>(f, "cp.record_heartbeat", [&f](const cps::RecordHeartbeat& op) {
        auto it = f.stations.find(op.id);
        // An unknown station is reported as false, not as an error.
        if (it == f.stations.end()) return shared::Result<bool>(false);
        it->second.last_heartbeat = shared::utc_now();
        // A heartbeat also brings the station back to Online, whatever status it had.
        it->second.status = domain::ChargePointStatus::Online;
        return shared::Result<bool>(true);
    });
    bind_fake<cps::SetConnectorStatus>(f, "cp.set_connector_status", [&f](const cps::SetConnectorStatus& op) {
        using Write = domain::ConnectorStatusWrite;
        auto it = f.stations.find(op.charge_point_id);
        if (it == f.stations.end()) return shared::Result<Write>(Write::unknown_station);
        auto& station = it->second;
        // The limit holds back only connectors not known yet. With a limit of 2 and connectors 1
        // and 2 stored, a status for 2 is written, while one for 3 gives over_limit.
        if (!station.find_connector(op.connector_id) && station.connectors.size() >= op.max_connectors)
            return shared::Result<Write>(Write::over_limit);
        station.update_connector_status(op.connector_id, op.status);
        return shared::Result<Write>(Write::stored);
    });
    bind_fake<cps::AddConnector>(f, "cp.add_connector", [&f](const cps::AddConnector& op) {
        using Outcome = domain::ConnectorAddOutcome;
        auto it = f.stations.find(op.charge_point_id);
        if (it == f.stations.end()) return shared::Result<Outcome>(Outcome::no_station);
        return shared::Result<Outcome>(it->second.add_connector(op.connector_id) ? Outcome::added : Outcome::exists);
    });
    bind_fake<cps::RemoveConnector>(f, "cp.remove_connector", [&f](const cps::RemoveConnector& op) {
        using Outcome = domain::ConnectorRemoveOutcome;
        auto it = f.stations.find(op.charge_point_id);
        if (it == f.stations.end()) return shared::Result<Outcome>(Outcome::no_station);
        auto& cp = it->second;
        const auto* connector = cp.find_connector(op.connector_id);
        if (!connector) return shared::Result<Outcome>(Outcome::no_connector);
        // Checked before the erase, so a connector in use stays. The pointer refers into the
        // station's connector list and must not be used once the erase below has run.
        if (connector->status == domain::ConnectorStatus::Charging) return shared::Result<Outcome>(Outcome::charging);
        std::erase_if(cp.connectors, [&](const domain::Connector& c) { return c.connector_id == op.connector_id; });
        return shared::Result<Outcome>(Outcome::removed);
    });
}

}  // namespace

// State the handlers need but tests do not see: the next transaction id, which starts at 1, and
// the ids of sessions whose final reading has been taken, which later stops of the same session
// are planned with.
struct FakeRepositories::Impl {
    std::int32_t next_transaction = 1;
    std::set<std::int32_t> final_readings_taken;
};

// The handlers bound here keep a reference to this object, so it must stay at the same address for
// as long as they can be called.
FakeRepositories::FakeRepositories() : Store(refuse_unbound), impl_(std::make_unique<Impl>()) {
    bind_charge_points(*this);
    bind_reservations(*this);
    bind_transactions();
    bind_billing();
}
// Defined here because the unique_ptr needs the complete Impl to delete it.
FakeRepositories::~FakeRepositories() = default;

void FakeRepositories::bind_transactions() {
    auto& f = *this;
    bind<tx_ops::Create>([&f](tx_ops::Create op) -> AsyncResult<domain::Transaction> {
        FAIL_IF_ASKED("tx.create");
        auto t = std::move(op.transaction);
        // Replaces whatever id the caller sent. An injected failure returns earlier and uses up no
        // number.
        t.id = f.impl_->next_transaction++;
        f.transaction_rows[t.id] = t;
        co_return t;
    });
    bind<tx_ops::FindById>([&f](tx_ops::FindById op) -> AsyncResult<std::optional<domain::Transaction>> {
        FAIL_IF_ASKED("tx.find_by_id");
        auto it = f.transaction_rows.find(op.id);
        co_return it == f.transaction_rows.end() ? std::nullopt : std::optional(it->second);
    });
    bind<tx_ops::Start>([&f](tx_ops::Start op) -> AsyncResult<domain::StartOutcome> {
        FAIL_IF_ASKED("tx.start");
        const auto& r = op.request;
        domain::StartOutcome out;
        // As the store: the session the station's id names already is that one, unchanged.
        for (auto& [id, row] : f.transaction_rows) {
            // The id must be present before it is compared: two missing ids are equal, and each
            // start without one would otherwise repeat an earlier session. The row's status does
            // not matter, so a session already stopped matches too.
            if (r.station_transaction_id && row.charge_point_id == r.charge_point_id &&
                row.station_transaction_id == r.station_transaction_id) {
                out.result = domain::StartResult::repeated;
                out.transaction = row;
                co_return out;
            }
        }
        // Comes after the repeat check, so a repeated start succeeds even if its tag has been
        // blocked since. A refused start creates no row and takes no transaction id.
        if (r.check_id_tag) {
            const auto tag = check_session_tag(f, r.id_tag);
            out.tag_registration_tried = tag.registration_tried;
            if (!tag.accepted) {
                out.result = domain::StartResult::refused;
                co_return out;
            }
        }
        auto t = domain::Transaction::create(f.impl_->next_transaction++, r.charge_point_id, r.connector_id, r.id_tag,
                                             r.meter_start);
        t.limit_type = r.limit_type;
        t.limit_value = r.limit_value;
        t.external_order_id = r.external_order_id;
        t.station_transaction_id = r.station_transaction_id;
        t.start_reading_pending = r.start_reading_pending;
        f.transaction_rows[t.id] = t;
        out.transaction = t;
        co_return out;
    });
    bind<tx_ops::RecordMeterData>([&f](tx_ops::RecordMeterData op) -> AsyncResult<domain::Transaction> {
        FAIL_IF_ASKED("tx.record_meter_data");
        auto it = f.transaction_rows.find(op.transaction_id);
        // Another station's transaction is reported just like a missing one, so a station cannot
        // write readings into a session that is not its own. Unlike meter_active, this does not
        // ask for an Active row.
        if (it == f.transaction_rows.end() || it->second.charge_point_id != op.charge_point_id)
            co_return std::unexpected(DomainError::not_found("Transaction", "id", std::to_string(op.transaction_id)));
        apply_reading(it->second, op.reading);
        co_return it->second;
    });
    bind<tx_ops::RecordActiveMeterData>(
        [&f](tx_ops::RecordActiveMeterData op) -> AsyncResult<std::optional<domain::Transaction>> {
            FAIL_IF_ASKED("tx.record_active_meter_data");
            co_return meter_active(f, op.charge_point_id, op.connector_id, op.reading, op.station_transaction_id);
        });
    bind<tx_ops::RecordActiveMeterDataCheckingTag>(
        [&f](tx_ops::RecordActiveMeterDataCheckingTag op) -> AsyncResult<domain::MeteredTagCheck> {
            FAIL_IF_ASKED("tx.record_active_meter_data_checking_tag");
            // The reading is stored before the tag is looked at, so a refused tag does not lose
            // it. The tag is checked, and an unknown one added, even when no active session was
            // found.
            auto stored = meter_active(f, op.charge_point_id, op.connector_id, op.reading, op.station_transaction_id);
            co_return domain::MeteredTagCheck{.transaction = std::move(stored), .tag = check_session_tag(f, op.id_tag)};
        });
}

void FakeRepositories::bind_billing() {
    auto& f = *this;
    // Stops and bills by the domain's bill plan; an Active session stops at its preset stop time,
    // else now. No connector is added (the SQLite store adds one).
    bind<bill_ops::StopAndBill>([&f](bill_ops::StopAndBill op) -> AsyncResult<domain::StopAndBillOutcome> {
        FAIL_IF_ASKED("billing.stop");
        const auto& request = op.request;
        auto it = f.transaction_rows.find(request.transaction_id);
        if (it == f.transaction_rows.end()) {
            co_return std::unexpected(
                DomainError::not_found("Transaction", "id", std::to_string(request.transaction_id)));
        }
        auto& row = it->second;
        auto& final_readings_taken = f.impl_->final_readings_taken;
        // An earlier bill's total goes into the plan, so a stop sent again is judged against what
        // was already charged.
        const auto bill = f.bills.find(row.id);
        const domain::StoredSession stored{
            .session = row,
            .billed_total = bill == f.bills.end() ? std::nullopt : std::optional(bill->second.total_cost),
            .final_reading_taken = final_readings_taken.contains(row.id)};
        auto change = domain::plan_stop(stored, request, row.stopped_at.value_or(shared::utc_now()));
        // A refused stop returns before anything is written.
        if (!change) co_return std::unexpected(std::move(change.error()));
        // Stored before billing starts; a billing problem further down does not undo the stop.
        row = change->session;
        if (change->take_final_reading) final_readings_taken.insert(row.id);
        domain::StopAndBillOutcome out{
            .transaction = row,
            .stopped_now = change->effect == domain::StopEffect::stopped,
            .effect = change->effect,
            .energy_wh = domain::delivered_energy_wh(row.meter_start, row.meter_stop.value_or(row.meter_start)),
            .previous_meter_stop = change->previous_meter_stop};
        // With nothing to bill, the station and its connector totals are left alone.
        if (change->bill == domain::BillKind::none) co_return out;
        auto* connector = f.stations[row.charge_point_id].find_connector(row.connector_id);
        // A billing problem travels in billing_error while the operation itself succeeds, because
        // the stop is already stored. The caller has to look at that field as well as at the
        // result. A failed bill plan below is reported in the same way.
        if (!connector) {
            out.billing_error =
                DomainError::not_found("Connector", "id", fmt::format("{}:{}", row.charge_point_id, row.connector_id));
            co_return out;
        }
        auto priced = domain::plan_bill(*change, connector->pricing, f.billing_rules);
        if (!priced) {
            out.billing_error = std::move(priced.error());
            co_return out;
        }
        // The bill is replaced whole, while the connector totals grow by the charge.
        f.bills[row.id] = priced->bill;
        connector->total_energy_wh += priced->charge.energy_wh;
        connector->total_amount += priced->charge.amount;
        // Only a first bill counts as a transaction: a session billed once and then billed again
        // adds 1 and then 0, so it is counted once.
        connector->total_transaction_count += change->bill == domain::BillKind::first ? 1 : 0;
        // Moved last, since the bill and the charge are still read from it above.
        out.billed = std::move(*priced);
        co_return out;
    });
    // Nothing is left unbilled here.
    bind<bill_ops::FindUnbilledStopped>([](bill_ops::FindUnbilledStopped) -> AsyncResult<std::vector<std::int32_t>> {
        // The list is empty even after a stop that ended with a billing_error.
        co_return std::vector<std::int32_t>{};
    });
}

}  // namespace velkora::test
