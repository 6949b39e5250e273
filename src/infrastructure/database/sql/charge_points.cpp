// The SQL of the station and connector operations.
#include "domain/storage/charge_points.hpp"
#include "infrastructure/database/entities/charge_point_row.hpp"
#include "infrastructure/database/entities/connector_row.hpp"
#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/sql/db_call.hpp"
#include "infrastructure/database/sql/bind.hpp"
#include "infrastructure/database/sql/bind_all.hpp"
#include "infrastructure/database/statement.hpp"
#include "shared/json/write.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace velkora::infra::db {

// (A named namespace of its own: the folder compiles as one unit with the other aggregates' SQL.)
namespace {
namespace charge_point_sql {

namespace cps = domain::storage::charge_points;
using domain::AsyncResult;
using domain::ChargePoint;
using domain::Connector;
using shared::DomainError;
using shared::Result;

const log::Logger kChargePointDbLog("db");

DomainError charge_point_not_found(const std::string& id) { return DomainError::not_found("ChargePoint", "id", id); }

// The error joins both keys into one id: connector 2 of station CP1 is reported as "CP1:2".
DomainError connector_not_found(const std::string& charge_point_id, std::uint32_t connector_id) {
    return DomainError::not_found("Connector", "id", fmt::format("{}:{}", charge_point_id, connector_id));
}

// Callers run this in the same database job as the write that depends on it; asked in a job of its
// own, the answer could be out of date by the time of the write.
bool charge_point_exists(SQLite::Database& db, const std::string& id) {
    auto st = prepare(db, "SELECT 1 FROM charge_points WHERE id = ?");
    st.bind_all(id);
    return st.step();
}

// Answers an empty list for a station without connectors and for an unknown station alike, so
// find_by_id calls it only once it has the station's row. The SQL text is formatted on the first
// call and reused.
std::vector<Connector> load_connectors(SQLite::Database& db, const std::string& charge_point_id) {
    // The unique index on (charge_point_id, connector_id) serves this in connector order.
    static const std::string sql =
        fmt::format("SELECT {} FROM connectors WHERE charge_point_id = ? ORDER BY connector_id", kConnectorColumns);
    auto st = prepare(db, sql);
    st.bind_all(charge_point_id);
    std::vector<Connector> out;
    while (st.step()) out.push_back(std::move(read_connector_row(st).connector));
    return out;
}

// The rows of a station's connectors, made before the job that writes them.
std::vector<ConnectorRow> connector_rows(const ChargePoint& cp, shared::UtcTime now) {
    // Every row takes the caller's `now`, so a station and the connectors saved with it carry one
    // and the same update time.
    std::vector<ConnectorRow> rows;
    rows.reserve(cp.connectors.size());
    for (const auto& connector : cp.connectors)
        rows.push_back({.id = 0, .charge_point_id = cp.id, .connector = connector, .updated_at = now});
    return rows;
}

// The SET clause comes before the keys, so its placeholders are filled first: after "a = ?,
// updated_at = ?" the station id is the third value and the connector number the fourth. The
// clause becomes SQL text as it stands; callers put column names and fixed text in it and leave
// values to placeholders.
std::string connector_update_sql(std::string_view set_clause) {
    return fmt::format("UPDATE connectors SET {} WHERE charge_point_id = ? AND connector_id = ?", set_clause);
}

// One UPDATE of a single connector row (`sql` from connector_update_sql); NotFound when the
// station has no such connector.
template <class... Values>
Result<void> update_connector(SQLite::Database& db, const std::string& sql, const std::string& charge_point_id,
                              std::uint32_t connector_id, const Values&... values) {
    // `values` must match the placeholders of the SET clause in number and order, because the keys
    // are bound straight after them. One value too few would put the station id into a column of
    // the SET clause.
    auto st = prepare(db, sql);
    st.bind_all(values..., charge_point_id, connector_id);
    // SQLite counts a matched row as changed even when the new values equal the old ones, so
    // writing the same price twice succeeds both times; a count of zero means that no row has
    // these keys.
    return one_row_changed(st.exec(), connector_not_found(charge_point_id, connector_id));
}

// A JSON array of the ids of `items`, for json_each.
template <class Range, class Id>
std::string json_ids(const Range& items, Id id_of) {
    // The whole list is bound as one text parameter, so one statement serves any number of ids. An
    // empty range gives "[]", from which json_each makes no rows, and an IN over it matches
    // nothing.
    std::string ids = "[";
    for (const auto& item : items) {
        // The text holds just the bracket until the first id is written, so a size above 1 means
        // that a comma is due.
        if (ids.size() > 1) ids += ',';
        shared::json::append_quoted(ids, id_of(item));
    }
    ids += ']';
    return ids;
}

// SQLite integers are signed: a plain cast of 2^63 or more would turn negative, and SQLite takes a
// negative LIMIT as no limit at all. Such values become INT64_MAX instead.
std::int64_t clamped(std::uint64_t n) { return static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX)); }

// Gives `stations` their connectors, read by `cs` grouped by station: one pass over the unique
// index instead of one query per station.
void attach_connectors(std::vector<ChargePoint>& stations, Statement& cs) {
    // Stations are matched through this map, so the two queries need not list them in the same
    // order; within one station the connectors keep the order in which `cs` gave them. Connectors
    // of a station that is not in `stations` are dropped.
    std::unordered_map<std::string, std::vector<Connector>> connectors;
    while (cs.step()) {
        auto row = read_connector_row(cs);
        connectors[row.charge_point_id].push_back(std::move(row.connector));
    }
    // A station that is missing from the map has no connector rows and keeps the list it came
    // with.
    for (auto& cp : stations)
        if (auto found = connectors.find(cp.id); found != connectors.end()) cp.connectors = std::move(found->second);
}

// Stores a new station with its connectors, or nothing at all; an id already in use is a Conflict,
// never an overwrite. The time and the rows are made first, so the writer job only checks and
// inserts.
AsyncResult<void> save(const DbConnection& conn, cps::Save op) {
    // Refers into `op`, which the coroutine holds by value, so the reference stays valid across
    // the co_await. With `op` taken by reference, the caller's object could be gone by then.
    const auto& charge_point = op.charge_point;
    kChargePointDbLog.debug("Saving charge point: {}", charge_point.id);
    const auto now = shared::utc_now();
    ChargePointRow row{.station = charge_point, .updated_at = now};
    row.station.connectors.clear();  // stored as rows of their own
    // Built from `charge_point`, because the copy in `row.station` has just had its connectors
    // cleared.
    const std::vector<ConnectorRow> connectors = connector_rows(charge_point, now);
    // True when it was stored; false when a station of that id exists (nothing written).
    auto inserted = co_await db_transaction(conn, [&](SQLite::Database& db) {
        if (charge_point_exists(db, row.station.id)) return false;
        // The station and its connectors share one transaction, so a failure at the third
        // connector also undoes the station row and the first two.
        insert_charge_point_row(db, row);
        for (const auto& connector : connectors) insert_connector_row(db, connector);
        return true;
    });
    // Three outcomes become one: a failed job passes its own error on, an answer of false becomes
    // a Conflict, and otherwise the default value stands for success.
    shared::Result<void> saved;
    if (!inserted)
        saved = shared::fail(std::move(inserted.error()));
    else if (!*inserted)
        saved = shared::fail(DomainError::conflict(fmt::format("Charge point '{}' already exists", charge_point.id)));
    if (saved) kChargePointDbLog.info("Charge point saved: {}", charge_point.id);
    co_return saved;
}

// Reads the station and then its connectors, which lie in a table of their own. An unknown id
// answers nullopt, which is a normal answer and not an error.
std::optional<ChargePoint> find_by_id(SQLite::Database& db, const cps::FindById& op) {
    static const std::string sql = fmt::format("SELECT {} FROM charge_points WHERE id = ?", kChargePointColumns);
    auto st = prepare(db, sql);
    st.bind_all(op.id);
    if (!st.step()) return std::nullopt;
    auto cp = read_charge_point_row(st);
    cp.connectors = load_connectors(db, cp.id);
    return cp;
}

// Runs two statements however many stations there are: one for the stations and one for their
// connectors, which attach_connectors then joins in memory.
std::vector<ChargePoint> find_all(SQLite::Database& db, const cps::FindAll& op) {
    std::vector<ChargePoint> stations;
    // An absent page means the whole list, not an empty one.
    if (!op.page) {
        static const std::string sql = fmt::format("SELECT {} FROM charge_points", kChargePointColumns);
        auto st = prepare(db, sql);
        while (st.step()) stations.push_back(read_charge_point_row(st));
        static const std::string connectors_sql =
            fmt::format("SELECT {} FROM connectors ORDER BY charge_point_id, connector_id", kConnectorColumns);
        // No filter by station is needed here, as all the stations were loaded just before.
        auto cs = prepare(db, connectors_sql);
        attach_connectors(stations, cs);
        return stations;
    }
    // Rowid order is the order of the whole list's table scan; only the page's rows and
    // connectors are read.
    static const std::string sql =
        fmt::format("SELECT {} FROM charge_points ORDER BY rowid LIMIT ? OFFSET ?", kChargePointColumns);
    auto st = prepare(db, sql);
    // LIMIT is bound before OFFSET, in the order of the SQL: a limit of 50 with an offset of 100
    // reads the 101st to the 150th station.
    st.bind_all(clamped(op.page->limit), clamped(op.page->offset));
    while (st.step()) stations.push_back(read_charge_point_row(st));
    // For an offset past the end `stations` is empty and this is "[]", so the connector query
    // finds nothing and an empty list is returned without a special case.
    const std::string ids = json_ids(stations, [](const ChargePoint& cp) -> const std::string& { return cp.id; });
    static const std::string connectors_sql = fmt::format(
        "SELECT {} FROM connectors WHERE charge_point_id IN (SELECT value FROM json_each(?)) "
        "ORDER BY charge_point_id, connector_id",
        kConnectorColumns);
    auto cs = prepare(db, connectors_sql);
    cs.bind_all(ids);
    attach_connectors(stations, cs);
    return stations;
}

// Takes all its counts in one read job. Staleness is settled in two steps: SQL compares whole
// seconds, and is_stale decides the heartbeats of the one second on the edge.
AsyncResult<domain::StationCounts> count_stations(const DbConnection& conn, cps::CountStations op) {
    auto& connected_ids = op.connected_ids;
    const auto now = op.now;
    const auto stale_after = op.stale_after;
    // Each id counts once, however often it is given.
    std::ranges::sort(connected_ids);
    // `unique` drops only neighbours, so it needs the sort above: B, A, B becomes A, B, B and then
    // A, B. A duplicate left in the list would be counted twice, since the statement counts the
    // rows of json_each.
    connected_ids.erase(std::ranges::unique(connected_ids).begin(), connected_ids.end());
    const std::string connected =
        json_ids(connected_ids, [](const std::string& id) -> const std::string& { return id; });
    // SQLite reads a time to the whole second: a heartbeat more than a second past the threshold is
    // stale, one within it is not, and the second in between is decided here at full precision.
    const auto whole_now = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
    // (A threshold beyond any stored time is clamped: no heartbeat is older than 2^40 s.)
    const std::int64_t unsure = whole_now - std::min<std::int64_t>(stale_after.count(), std::int64_t{1} << 40) - 1;
    // With now at 1000.4 s and a threshold of 300 s, whole_now is 1000 and `unsure` is 699. A
    // heartbeat at 698.9 s is counted by the SQL, one at 699.7 s is put to is_stale, and one at
    // 700.0 s is not counted.
    co_return co_await db_read(conn, [&](SQLite::Database& db) {
        domain::StationCounts counts;
        // Each connected id is found by its key, and only the Charging connectors are looked up in
        // the list: a station that is not connected is counted, never joined.
        auto st =
            prepare(db,
                    "SELECT (SELECT COUNT(*) FROM charge_points) AS total, COUNT(*) AS connected, "
                    "(SELECT COUNT(DISTINCT c.charge_point_id) FROM connectors c WHERE c.status = 'Charging' "
                    "AND c.charge_point_id IN (SELECT value FROM json_each(?2)) "
                    "AND EXISTS (SELECT 1 FROM charge_points WHERE id = c.charge_point_id)) AS charging, "
                    "(SELECT COUNT(*) FROM charge_points WHERE last_heartbeat IS NULL "
                    "OR unixepoch(last_heartbeat) < ?1) AS stale "
                    "FROM json_each(?2) AS live WHERE EXISTS (SELECT 1 FROM charge_points WHERE id = live.value)");
        // The placeholders are numbered because the id list is read twice, once for `connected`
        // and once for `charging`, yet bound once. An id without a station row adds to neither,
        // and a station with two Charging connectors counts once.
        st.bind_all(unsure, connected);
        // An aggregate without GROUP BY yields exactly one row even over an empty list, so the
        // result of step needs no test. With no connected ids, `connected` and `charging` are 0
        // while `total` and `stale` are still counted.
        st.step();
        const RowReader row(st);
        counts.total = static_cast<std::uint64_t>(row.i64("total"));
        counts.connected = static_cast<std::uint64_t>(row.i64("connected"));
        counts.charging = static_cast<std::uint64_t>(row.i64("charging"));
        counts.stale = static_cast<std::uint64_t>(row.i64("stale"));
        // The first query took the heartbeats before the second `unsure` and the missing ones;
        // this takes those equal to it, and NULL equals nothing. So no station is counted as stale
        // twice.
        auto near = prepare(db, "SELECT last_heartbeat FROM charge_points WHERE unixepoch(last_heartbeat) = ?");
        near.bind_all(unsure);
        while (near.step())
            if (domain::is_stale(RowReader(near).opt_time("last_heartbeat"), now, stale_after)) ++counts.stale;
        return counts;
    });
}

// A lighter read than find_all: three columns of each station and no connectors.
std::vector<domain::StationHeartbeat> find_heartbeats(SQLite::Database& db, const cps::FindHeartbeats& op) {
    // Shared by both branches, so their SELECT lists must keep the column names that are read
    // here.
    auto read = [](Statement& st) {
        std::vector<domain::StationHeartbeat> out;
        while (st.step()) {
            const RowReader row(st);
            out.push_back(
                {row.text("id"), row.opt_time("last_heartbeat"), domain::charge_point_status_from(row.text("status"))});
        }
        return out;
    };
    if (!op.page) {
        auto st = prepare(db, "SELECT id, last_heartbeat, status FROM charge_points");
        return read(st);
    }
    // Rowid order is the order of the whole list's table scan; the page alone is read.
    auto st = prepare(db, "SELECT id, last_heartbeat, status FROM charge_points ORDER BY rowid LIMIT ? OFFSET ?");
    st.bind_all(clamped(op.page->limit), clamped(op.page->offset));
    return read(st);
}

// Rewrites the columns of kChargePointBootTable and leaves the others as stored. It only updates:
// an unknown station is NotFound and is not created.
AsyncResult<void> record_boot(const DbConnection& conn, cps::RecordBoot op) {
    kChargePointDbLog.debug("Updating charge point: {}", op.station.id);
    // `op.station` is moved from here, so the log line has to come first, and the job takes the id
    // from `row.station`.
    ChargePointRow row{.station = std::move(op.station), .updated_at = shared::utc_now()};
    co_return co_await db_call(conn, [&](SQLite::Database& db) -> Result<void> {
        static const std::string sql =
            fmt::format("UPDATE charge_points SET {} WHERE id = ?", assignment_list<kChargePointBootTable>);
        auto st = prepare(db, sql);
        // The values follow the order of the assignment list, and the id comes last for the WHERE
        // clause. The view of the id points into `row`, which stays alive because the coroutine
        // waits for the job.
        bind_stored(st, std::tuple_cat(stored_values<kChargePointBootTable>(row),
                                       std::tuple{std::string_view(row.station.id)}));
        return one_row_changed(st.exec(), charge_point_not_found(row.station.id));
    });
}

// Sets the status and leaves last_heartbeat alone, whereas record_heartbeat writes both.
AsyncResult<void> update_status(const DbConnection& conn, cps::UpdateStatus op) {
    const auto& id = op.id;
    // A view owns no text, so what to_string returns has to outlive the job and the log line after
    // it.
    const std::string_view name = domain::to_string(op.status);
    kChargePointDbLog.debug("Updating charge point status: {} -> {}", id, name);
    const std::string now = shared::format_rfc3339(shared::utc_now());
    auto updated = co_await db_call(conn, [&](SQLite::Database& db) -> Result<void> {
        auto st = prepare(db, "UPDATE charge_points SET status = ?, updated_at = ? WHERE id = ?");
        st.bind_all(name, now, id);
        return one_row_changed(st.exec(), charge_point_not_found(id));
    });
    // Logged only after the job has succeeded; a NotFound or a database error leaves just the
    // debug line.
    if (updated) kChargePointDbLog.info("Charge point {} status updated to {}", id, name);
    co_return updated;
}

// Tries the delete first and looks for the reason only if no row went: an active session is
// answered as a value with its id, an unknown station as NotFound.
Result<domain::StationRemoval> remove_station(SQLite::Database& db, const cps::Remove& op) {
    // Checked and deleted in one writer job: a session that starts meanwhile keeps the station.
    const auto& id = op.id;
    auto del = prepare(db,
                       "DELETE FROM charge_points WHERE id = ?1 AND NOT EXISTS "
                       "(SELECT 1 FROM transactions WHERE charge_point_id = ?1 AND status = 'Active')");
    // Zero deleted rows can mean a missing station or an active session, and the next query tells
    // them apart.
    if (del.bind_all(id).exec() > 0) return domain::StationRemoval{};
    auto active = prepare(db,
                          "SELECT id FROM transactions WHERE charge_point_id = ? AND status = 'Active' "
                          "ORDER BY id LIMIT 1");
    // With sessions 12 and 15 active, the answer names 12, the lowest id.
    if (active.bind_all(id).step()) return domain::StationRemoval{.active_session = RowReader(active).i32("id")};
    return shared::fail(charge_point_not_found(id));
}

// Binds the hash as given, since no hashing is done here, and the log line names the station only,
// so the hash stays out of the log.
AsyncResult<void> set_password_hash(const DbConnection& conn, cps::SetPasswordHash op) {
    const auto& id = op.id;
    const std::string now = shared::format_rfc3339(shared::utc_now());
    auto updated = co_await db_call(conn, [&](SQLite::Database& db) -> Result<void> {
        auto st = prepare(db, "UPDATE charge_points SET password_hash = ?, updated_at = ? WHERE id = ?");
        st.bind_all(op.password_hash, now, id);
        return one_row_changed(st.exec(), charge_point_not_found(id));
    });
    if (updated) kChargePointDbLog.info("Charge point {} password hash updated", id);
    co_return updated;
}

// The SET clause and the bound values both come from kConnectorPricingTable, so a column added to
// that table reaches both.
AsyncResult<void> update_connector_pricing(const DbConnection& conn, cps::UpdateConnectorPricing op) {
    const auto& charge_point_id = op.charge_point_id;
    const auto connector_id = op.connector_id;
    const auto now = shared::utc_now();
    auto updated = co_await db_call(conn, [&](SQLite::Database& db) {
        static const std::string sql =
            connector_update_sql(fmt::format("{}, updated_at = ?", assignment_list<kConnectorPricingTable>));
        // `std::apply` spreads the tuple of prices into single arguments. The final order is
        // prices, `now` for updated_at, station id, connector number, just as in the SQL.
        return std::apply(
            [&](const auto&... price) {
                return update_connector(db, sql, charge_point_id, connector_id, price..., now);
            },
            stored_values<kConnectorPricingTable>(op.pricing));
    });
    if (updated)
        kChargePointDbLog.info("Connector {}:{} pricing updated to {} per kWh", charge_point_id, connector_id,
                               op.pricing.price_per_kwh);
    co_return updated;
}

AsyncResult<void> reset_connector_shift(const DbConnection& conn, cps::ResetConnectorShift op) {
    const auto& charge_point_id = op.charge_point_id;
    const auto connector_id = op.connector_id;
    const std::string now = shared::format_rfc3339(shared::utc_now());
    auto updated = co_await db_call(conn, [&](SQLite::Database& db) {
        static const std::string sql = connector_update_sql(
            "shift_energy_wh = 0, shift_amount = 0, shift_transaction_count = 0, last_shift_reset = ?, updated_at = ?");
        // The same time is passed twice, so last_shift_reset and updated_at are equal after a
        // reset.
        return update_connector(db, sql, charge_point_id, connector_id, now, now);
    });
    if (updated) kChargePointDbLog.info("Connector {}:{} shift counters reset", charge_point_id, connector_id);
    co_return updated;
}

AsyncResult<void> reset_all_shifts(const DbConnection& conn, cps::ResetAllShifts) {
    // One statement: every connector is reset with the same time, or none is.
    const std::string now = shared::format_rfc3339(shared::utc_now());
    auto updated = co_await db_call(conn, [&](SQLite::Database& db) {
        auto st = prepare(db,
                          "UPDATE connectors SET shift_energy_wh = 0, shift_amount = 0, shift_transaction_count = 0, "
                          "last_shift_reset = ?, updated_at = ?");
        st.bind_all(now, now);
        // The number of changed rows is not looked at, so a database without connectors counts as
        // success, unlike the reset of a single connector.
        st.exec();
    });
    if (updated) kChargePointDbLog.info("All connector shift counters reset");
    co_return updated;
}

// A heartbeat also sets the station Online, whatever its status was. An unknown id answers false
// rather than an error, so the caller can tell it from a failed write.
AsyncResult<bool> record_heartbeat(const DbConnection& conn, cps::RecordHeartbeat op) {
    // The time is taken and formatted before the job, which only binds it.
    const std::string now = shared::format_rfc3339(shared::utc_now());
    co_return co_await db_call(conn, [&](SQLite::Database& db) {
        auto st =
            prepare(db, "UPDATE charge_points SET last_heartbeat = ?, status = 'Online', updated_at = ? WHERE id = ?");
        return st.bind_all(now, now, op.id).exec() > 0;
    });
}

// Makes up to three writes in order, the station's time, the existing connector and a new
// connector, and each row count decides whether to go on.
AsyncResult<domain::ConnectorStatusWrite> set_connector_status(const DbConnection& conn, cps::SetConnectorStatus op) {
    using domain::ConnectorStatusWrite;
    const auto& charge_point_id = op.charge_point_id;
    const auto connector_id = op.connector_id;
    const std::string_view name = domain::to_string(op.status);
    const std::string now = shared::format_rfc3339(shared::utc_now());
    co_return co_await db_call(conn, [&](SQLite::Database& db) -> ConnectorStatusWrite {
        auto station = prepare(db, "UPDATE charge_points SET updated_at = ? WHERE id = ?");
        // The update doubles as the check that the station exists. Returning here keeps an unknown
        // station from gaining a connector row.
        if (station.bind_all(now, charge_point_id).exec() == 0) return ConnectorStatusWrite::unknown_station;
        auto existing = prepare(db,
                                "UPDATE connectors SET status = ?, updated_at = ? "
                                "WHERE charge_point_id = ? AND connector_id = ?");
        // The limit is not consulted for a connector already stored, so a station at its limit can
        // still report on those it has.
        if (existing.bind_all(name, now, charge_point_id, connector_id).exec() > 0) return ConnectorStatusWrite::stored;
        // A new connector, unless the station has its share already.
        auto added =
            prepare(db,
                    "INSERT INTO connectors (charge_point_id, connector_id, status, updated_at) "
                    "SELECT ?1, ?2, ?3, ?4 WHERE (SELECT count(*) FROM connectors WHERE charge_point_id = ?1) < ?5");
        // Count and insert are one statement, so no other write comes between them. With a limit
        // of 2, a station with one connector gets its second, and one with two gets no row and
        // answers over_limit; the station's new updated_at stays in either case.
        added.bind_all(charge_point_id, connector_id, name, now, static_cast<std::int64_t>(op.max_connectors));
        return added.exec() > 0 ? ConnectorStatusWrite::stored : ConnectorStatusWrite::over_limit;
    });
}

// Adds a connector on request, without a limit and without touching one that is already there,
// whereas set_connector_status updates it.
AsyncResult<domain::ConnectorAddOutcome> add_connector(const DbConnection& conn, cps::AddConnector op) {
    const auto& charge_point_id = op.charge_point_id;
    const auto connector_id = op.connector_id;
    const ConnectorRow row{.id = 0,
                           .charge_point_id = charge_point_id,
                           .connector = Connector::create(connector_id),
                           .updated_at = shared::utc_now()};
    // Both checks and the insert share one transaction, so another job cannot remove the station
    // or add the same connector between them.
    co_return co_await db_transaction(conn, [&](SQLite::Database& db) -> Result<domain::ConnectorAddOutcome> {
        if (!charge_point_exists(db, charge_point_id)) return domain::ConnectorAddOutcome::no_station;
        SQLite::Statement st(db, "SELECT 1 FROM connectors WHERE charge_point_id = ? AND connector_id = ?");
        bind_all(st, charge_point_id, connector_id);
        if (st.executeStep()) return domain::ConnectorAddOutcome::exists;
        insert_connector_row(db, row);
        return domain::ConnectorAddOutcome::added;
    });
}

// Checks the station, the connector, its status and its sessions in that order, and the first
// obstacle names the outcome. Refusals are plain values; the error side is left to the database
// layer.
Result<domain::ConnectorRemoveOutcome> remove_connector(SQLite::Database& db, const cps::RemoveConnector& op) {
    const auto& charge_point_id = op.charge_point_id;
    const auto connector_id = op.connector_id;
    if (!charge_point_exists(db, charge_point_id)) return domain::ConnectorRemoveOutcome::no_station;
    SQLite::Statement st(db, "SELECT status FROM connectors WHERE charge_point_id = ? AND connector_id = ?");
    bind_all(st, charge_point_id, connector_id);
    if (!st.executeStep()) return domain::ConnectorRemoveOutcome::no_connector;
    if (ConnectorStatusText::read(RowReader(st), "status") == domain::ConnectorStatus::Charging)
        return domain::ConnectorRemoveOutcome::charging;
    // A station need not report Charging: a session still open on the connector keeps it, so
    // that its stop is billed at the connector's price.
    SQLite::Statement active(db,
                             "SELECT 1 FROM transactions WHERE charge_point_id = ? AND connector_id = ? "
                             "AND status = 'Active' LIMIT 1");
    bind_all(active, charge_point_id, connector_id);
    // Gives the same outcome as a Charging status, so the caller cannot tell which of the two
    // checks held the connector back.
    if (active.executeStep()) return domain::ConnectorRemoveOutcome::charging;
    SQLite::Statement del(db, "DELETE FROM connectors WHERE charge_point_id = ? AND connector_id = ?");
    bind_all(del, charge_point_id, connector_id);
    del.exec();
    return domain::ConnectorRemoveOutcome::removed;
}

// Binds `work(db, op)`: an operation whose time, log lines or answer are made around its job.
template <domain::storage::Operation Op, class Work>
void bind_work(domain::storage::Store& store, const DbConnection& db, Work work) {
    // The handler outlives this call, so it keeps its own copies of `db` and `work`. The
    // coroutines take the connection by reference to that copy, so the handler must stay in place
    // until its running operations have ended.
    store.bind<Op>([db, work](Op op) { return work(db, std::move(op)); });
}

// bind_sql serves the plain functions, for which the operation's access picks the kind of job. The
// coroutines under bind_work call db_read, db_call or db_transaction themselves, so changing the
// access of such an operation does not change how its SQL runs here; the function has to change as
// well.
void bind(domain::storage::Store& store, const DbConnection& db) {
    bind_work<cps::Save>(store, db, &save);
    bind_sql<cps::FindById>(store, db, &find_by_id);
    bind_sql<cps::FindAll>(store, db, &find_all);
    bind_work<cps::CountStations>(store, db, &count_stations);
    bind_sql<cps::FindHeartbeats>(store, db, &find_heartbeats);
    bind_work<cps::RecordBoot>(store, db, &record_boot);
    bind_work<cps::UpdateStatus>(store, db, &update_status);
    bind_sql<cps::Remove>(store, db, &remove_station);
    bind_work<cps::SetPasswordHash>(store, db, &set_password_hash);
    bind_work<cps::UpdateConnectorPricing>(store, db, &update_connector_pricing);
    bind_work<cps::ResetConnectorShift>(store, db, &reset_connector_shift);
    bind_work<cps::ResetAllShifts>(store, db, &reset_all_shifts);
    bind_work<cps::RecordHeartbeat>(store, db, &record_heartbeat);
    bind_work<cps::SetConnectorStatus>(store, db, &set_connector_status);
    bind_work<cps::AddConnector>(store, db, &add_connector);
    // This function checks and then deletes in several statements, so it depends on the access
    // declared by the operation to run them as one writer job.
    bind_sql<cps::RemoveConnector>(store, db, &remove_connector);
}

}  // namespace charge_point_sql
}  // namespace

// The only way in from other files, as everything above has internal linkage.
void bind_charge_point_sql(domain::storage::Store& store, const DbConnection& db) { charge_point_sql::bind(store, db); }

}  // namespace velkora::infra::db
