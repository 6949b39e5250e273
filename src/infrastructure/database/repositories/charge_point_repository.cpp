/*
 * Keeps charging stations and their connectors in SQLite and turns the stored rows back into
 * domain objects. A write takes the time and builds its rows or text first, then passes a lambda
 * to db_call or db_transaction; reads go through db_read. Saving or updating a whole station, and
 * adding or removing a connector, run several statements in one transaction, because later steps
 * depend on what earlier ones found. The narrow writes touch just their own columns and use the
 * number of changed rows to learn whether the target exists. Lists of stations are read as station
 * rows first and joined with their connectors in memory.
 */
#include "infrastructure/database/repositories/charge_point_repository.hpp"

#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/repositories/db_call.hpp"
#include "infrastructure/database/statement.hpp"
#include "shared/json/write.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::ChargePoint;
using domain::Connector;
using shared::DomainError;
using shared::Result;

namespace {

const log::Logger kChargePointDbLog("db");

DomainError charge_point_not_found(const std::string& id) { return DomainError::not_found("ChargePoint", "id", id); }

// The key joins both parts: connector 2 of station "CP1" is reported as "CP1:2".
DomainError connector_not_found(const std::string& charge_point_id, std::uint32_t connector_id) {
    return DomainError::not_found("Connector", "id", fmt::format("{}:{}", charge_point_id, connector_id));
}

// Callers run this inside the transaction that does the write, so the answer still holds when the
// write happens.
bool charge_point_exists(SQLite::Database& db, const std::string& id) {
    auto st = prepare(db, "SELECT 1 FROM charge_points WHERE id = ?");
    st.bind_all(id);
    return st.step();
}

// An empty result means either a station without connectors or no such station. find_by_id
// therefore calls this only after it has found the station's row.
std::vector<Connector> load_connectors(SQLite::Database& db, const std::string& charge_point_id) {
    // The unique index on (charge_point_id, connector_id) serves this in connector order.
    static const std::string sql =
        fmt::format("SELECT {} FROM connectors WHERE charge_point_id = ? ORDER BY connector_id", kConnectorColumns);
    auto st = prepare(db, sql);
    st.bind_all(charge_point_id);
    std::vector<Connector> out;
    while (st.step()) out.push_back(connector_from_row(read_connector_row(st)));
    return out;
}

// The rows of a station's connectors, made before the job that writes them.
std::vector<ConnectorRow> connector_rows(const ChargePoint& cp, shared::UtcTime now) {
    std::vector<ConnectorRow> rows;
    rows.reserve(cp.connectors.size());
    // One time is used for all rows, and both callers give the station's own row the same one.
    for (const auto& connector : cp.connectors) rows.push_back(connector_to_row(cp.id, connector, now));
    return rows;
}

// Makes the stored connectors exactly `list`. Rows that stay keep their row id, price, currency,
// counters and last shift reset: those columns belong to the connector operations, and a record
// read before a billing must not write the old totals back.
void sync_connectors(SQLite::Database& db, const std::string& charge_point_id, const std::vector<ConnectorRow>& list,
                     const std::set<std::int32_t>& wanted) {
    // The numbers to delete are gathered first and the SELECT is closed at the end of this block,
    // because SQLite does not define what a running SELECT sees of rows deleted meanwhile. With 1,
    // 2 and 3 stored and 1 and 3 wanted, only 2 is collected. An empty `wanted` collects every
    // connector of the station.
    std::vector<std::int32_t> stale;
    {
        auto st = prepare(db, "SELECT connector_id FROM connectors WHERE charge_point_id = ?");
        st.bind_all(charge_point_id);
        while (st.step())
            if (const auto n = RowReader(st).i32("connector_id"); !wanted.contains(n)) stale.push_back(n);
    }
    auto del = prepare(db, "DELETE FROM connectors WHERE charge_point_id = ? AND connector_id = ?");
    for (const auto n : stale) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset. On
        // the first round the reset has no effect.
        del.reset();
        del.bind_all(charge_point_id, n);
        del.exec();
    }

    for (const auto& row : list) upsert_connector_row(db, row);
}

// Gives the first number that comes up a second time: the list 1, 2, 2, 1 gives 2. Two entries
// with one number would both claim the same (charge_point_id, connector_id) row, so update turns
// such a list down.
std::optional<std::int32_t> duplicate_connector(const std::vector<Connector>& list) {
    std::set<std::int32_t> seen;
    for (const auto& c : list)
        if (!seen.insert(c.connector_id).second) return c.connector_id;
    return std::nullopt;
}

// The clause becomes part of the SQL text, so it must be built from constants, with values left as
// placeholders. Those placeholders come before the two of the WHERE: for "shift_amount = 0,
// updated_at = ?" the time is parameter 1, the station 2 and the connector 3.
std::string connector_update_sql(std::string_view set_clause) {
    return fmt::format("UPDATE connectors SET {} WHERE charge_point_id = ? AND connector_id = ?", set_clause);
}

// One UPDATE of a single connector row (`sql` from connector_update_sql); NotFound when the
// station has no such connector.
template <class... Values>
Result<void> update_connector(SQLite::Database& db, const std::string& sql, const std::string& charge_point_id,
                              std::uint32_t connector_id, const Values&... values) {
    auto st = prepare(db, sql);
    // Binding is by position, so `values` must match the placeholders of the set clause in number
    // and order. The two keys follow them.
    st.bind_all(values..., charge_point_id, connector_id);
    return one_row_changed(st.exec(), connector_not_found(charge_point_id, connector_id));
}

}  // namespace

// Text that is no known status does not stop a row from loading. It also does not count as
// Charging when remove_connector looks at the stored status.
domain::ConnectorStatus string_to_connector_status(std::string_view text) {
    return domain::parse_connector_status(text).value_or(domain::ConnectorStatus::Unavailable);
}

// A missing vendor or model is stored as "", so after a round trip through cp_from_model it comes
// back as an empty string, not as none. The other optional texts stay optional. updated_at is the
// time of this write, while registered_at and last_heartbeat are taken from the station as given.
ChargePointRow charge_point_to_row(const ChargePoint& cp, shared::UtcTime now) {
    return ChargePointRow{
        .id = cp.id,
        .vendor = cp.vendor.value_or(""),
        .model = cp.model.value_or(""),
        .serial_number = cp.serial_number,
        .firmware_version = cp.firmware_version,
        .iccid = cp.iccid,
        .imsi = cp.imsi,
        .ocpp_version = cp.ocpp_version ? std::optional<std::string>(domain::to_string(*cp.ocpp_version))
                                        : std::nullopt,
        .meter_type = cp.meter_type,
        .meter_serial_number = cp.meter_serial_number,
        .password_hash = cp.password_hash,
        .status = std::string(domain::to_string(cp.status)),
        .last_heartbeat = cp.last_heartbeat,
        .registered_at = cp.registered_at,
        .updated_at = now,
    };
}

// The row holds no connectors, so the caller must supply them. They are moved into the result, and
// updated_at is not copied from the row.
ChargePoint cp_from_model(const ChargePointRow& row, std::vector<Connector> connectors) {
    ChargePoint cp;
    cp.id = row.id;
    cp.vendor = row.vendor;
    cp.model = row.model;
    cp.serial_number = row.serial_number;
    cp.firmware_version = row.firmware_version;
    cp.iccid = row.iccid;
    cp.imsi = row.imsi;
    cp.meter_type = row.meter_type;
    cp.meter_serial_number = row.meter_serial_number;
    cp.password_hash = row.password_hash;
    cp.status = domain::charge_point_status_from(row.status);
    cp.ocpp_version = row.ocpp_version ? domain::parse_ocpp_version(*row.ocpp_version) : std::nullopt;
    cp.connectors = std::move(connectors);
    cp.registered_at = row.registered_at;
    cp.last_heartbeat = row.last_heartbeat;
    return cp;
}

// The row id is set to 0 because the domain connector does not carry one. The prices and counters
// are filled in too, which matters for a new row; for a row that stays, sync_connectors keeps the
// stored values.
ConnectorRow connector_to_row(const std::string& charge_point_id, const Connector& c, shared::UtcTime now) {
    return ConnectorRow{
        .id = 0,
        .charge_point_id = charge_point_id,
        .connector_id = c.connector_id,
        .status = std::string(domain::to_string(c.status)),
        .error_code = c.error_code,
        .error_info = c.error_info,
        .vendor_id = c.vendor_id,
        .vendor_error_code = c.vendor_error_code,
        .updated_at = now,
        .pricing = c.pricing,
        .total_energy_wh = c.total_energy_wh,
        .total_amount = c.total_amount,
        .total_transaction_count = c.total_transaction_count,
        .shift_energy_wh = c.shift_energy_wh,
        .shift_amount = c.shift_amount,
        .shift_transaction_count = c.shift_transaction_count,
        .last_shift_reset = c.last_shift_reset,
    };
}

// The row's id, station id and updated_at are dropped here. Code that needs to know which station
// a connector belongs to must read that from the row, as with_connectors does.
Connector connector_from_row(const ConnectorRow& row) {
    Connector c;
    c.connector_id = row.connector_id;
    c.status = string_to_connector_status(row.status);
    c.error_code = row.error_code;
    c.error_info = row.error_info;
    c.vendor_id = row.vendor_id;
    c.vendor_error_code = row.vendor_error_code;
    c.pricing = row.pricing;
    c.total_energy_wh = row.total_energy_wh;
    c.total_amount = row.total_amount;
    c.total_transaction_count = row.total_transaction_count;
    c.shift_energy_wh = row.shift_energy_wh;
    c.shift_amount = row.shift_amount;
    c.shift_transaction_count = row.shift_transaction_count;
    c.last_shift_reset = row.last_shift_reset;
    return c;
}

// Only inserts. An existing station is never overwritten; changing one is the work of update.
AsyncResult<void> DbChargePointRepository::save(ChargePoint charge_point) {
    kChargePointDbLog.debug("Saving charge point: {}", charge_point.id);
    const auto now = shared::utc_now();
    const ChargePointRow row = charge_point_to_row(charge_point, now);
    const std::vector<ConnectorRow> connectors = connector_rows(charge_point, now);
    // True when it was stored; false when a station of that id exists (nothing written).
    auto inserted = co_await db_transaction(db_, [&](SQLite::Database& db) {
        // The check and the inserts share one transaction, so the id cannot be taken in between,
        // and a failing connector insert does not leave a station with half its connectors.
        if (charge_point_exists(db, row.id)) return false;
        insert_charge_point_row(db, row);
        for (const auto& connector : connectors) insert_connector_row(db, connector);
        return true;
    });
    // Starts out as success and is replaced in two cases: a database error is passed on, and
    // `false` becomes a conflict. The error has to be tested first, since *inserted may only be
    // read when there is a value.
    shared::Result<void> saved;
    if (!inserted)
        saved = shared::fail(std::move(inserted.error()));
    else if (!*inserted)
        saved = shared::fail(DomainError::conflict(fmt::format("Charge point '{}' already exists", charge_point.id)));
    if (saved) kChargePointDbLog.info("Charge point saved: {}", charge_point.id);
    co_return saved;
}

// An unknown id is a success that holds none, unlike the writes, which answer NotFound. An error
// here means that the read itself failed.
AsyncResult<std::optional<ChargePoint>> DbChargePointRepository::find_by_id(std::string id) {
    // The lambda refers to `id` by reference. That works because the parameter is taken by value
    // and so lives in the coroutine's frame across the co_await.
    co_return co_await db_read(db_, [&](SQLite::Database& db) -> std::optional<ChargePoint> {
        // Formatted once, on the first call, and reused. The id is bound and never becomes part of
        // the text.
        static const std::string sql = fmt::format("SELECT {} FROM charge_points WHERE id = ?", kChargePointColumns);
        auto st = prepare(db, sql);
        st.bind_all(id);
        if (!st.step()) return std::nullopt;
        const ChargePointRow row = read_charge_point_row(st);
        return cp_from_model(row, load_connectors(db, row.id));
    });
}

namespace {

// The stations of `rows` with their connectors, read by `cs` grouped by station: one pass over the
// unique index instead of one query per station.
std::vector<ChargePoint> with_connectors(const std::vector<ChargePointRow>& rows, Statement& cs) {
    std::unordered_map<std::string, std::vector<Connector>> connectors;
    // Connectors are appended as they arrive, so their order within a station is the ORDER BY of
    // `cs`. Rows of a station that is not in `rows` are collected but never picked up below.
    while (cs.step()) {
        auto row = read_connector_row(cs);
        connectors[row.charge_point_id].push_back(connector_from_row(row));
    }
    std::vector<ChargePoint> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        // The result follows the order of `rows`, and a station without connectors gets an empty
        // list. The list is moved out of the map, so each id may occur only once in `rows`; a
        // second one would find it emptied.
        auto found = connectors.find(row.id);
        out.push_back(
            cp_from_model(row, found == connectors.end() ? std::vector<Connector>{} : std::move(found->second)));
    }
    return out;
}

}  // namespace

AsyncResult<std::vector<ChargePoint>> DbChargePointRepository::find_all() {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        std::vector<ChargePointRow> rows;
        static const std::string sql = fmt::format("SELECT {} FROM charge_points", kChargePointColumns);
        auto st = prepare(db, sql);
        while (st.step()) rows.push_back(read_charge_point_row(st));
        static const std::string connectors_sql =
            fmt::format("SELECT {} FROM connectors ORDER BY charge_point_id, connector_id", kConnectorColumns);
        auto cs = prepare(db, connectors_sql);
        return with_connectors(rows, cs);
    });
}

// Rowid order is the order of find_all's table scan; only the page's rows and connectors are read.
AsyncResult<std::vector<ChargePoint>> DbChargePointRepository::find_page(std::uint64_t offset, std::uint64_t limit) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        std::vector<ChargePointRow> rows;
        static const std::string sql =
            fmt::format("SELECT {} FROM charge_points ORDER BY rowid LIMIT ? OFFSET ?", kChargePointColumns);
        auto st = prepare(db, sql);
        // SQLite integers are signed, so larger values are cut to INT64_MAX. Cast directly, an
        // offset of 2^63 would turn negative, SQLite would read it as 0, and the caller would get
        // the first page instead of an empty one.
        st.bind_all(static_cast<std::int64_t>(std::min<std::uint64_t>(limit, INT64_MAX)),
                    static_cast<std::int64_t>(std::min<std::uint64_t>(offset, INT64_MAX)));
        while (st.step()) rows.push_back(read_charge_point_row(st));
        // The page's ids travel as one JSON array in a single parameter, so the SQL text is the
        // same for every page size. Stations CP1 and CP2 give ["CP1","CP2"]. A size above 1 means
        // that something already follows the bracket and a comma is due. An empty page gives [],
        // which matches no connector.
        std::string ids = "[";
        for (const auto& row : rows) {
            if (ids.size() > 1) ids += ',';
            shared::json::append_quoted(ids, row.id);
        }
        ids += ']';
        static const std::string connectors_sql = fmt::format(
            "SELECT {} FROM connectors WHERE charge_point_id IN (SELECT value FROM json_each(?)) "
            "ORDER BY charge_point_id, connector_id",
            kConnectorColumns);
        auto cs = prepare(db, connectors_sql);
        cs.bind_all(ids);
        return with_connectors(rows, cs);
    });
}

AsyncResult<domain::StationCounts> DbChargePointRepository::count_stations(std::vector<std::string> connected_ids,
                                                                          shared::UtcTime now,
                                                                          std::chrono::seconds stale_after) {
    // Each id counts once, however often it is given.
    std::ranges::sort(connected_ids);
    // unique drops only neighbours that are equal, hence the sort before it: B, A, B becomes A, B,
    // B and then A, B. Without this a repeated id would add a row to json_each and be counted
    // twice as connected.
    connected_ids.erase(std::ranges::unique(connected_ids).begin(), connected_ids.end());
    std::string connected = "[";
    for (const auto& id : connected_ids) {
        if (connected.size() > 1) connected += ',';
        shared::json::append_quoted(connected, id);
    }
    connected += ']';
    // SQLite reads a time to the whole second: a heartbeat more than a second past the threshold is
    // stale, one within it is not, and the second in between is decided here at full precision.
    const auto whole_now = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
    // (A threshold beyond any stored time is clamped: no heartbeat is older than 2^40 s.)
    const std::int64_t unsure = whole_now - std::min<std::int64_t>(stale_after.count(), std::int64_t{1} << 40) - 1;
    // With `now` at 1000.4 s and a threshold of 300 s, `unsure` is 1000 - 300 - 1 = 699.
    // Heartbeats in seconds before 699 are counted as stale by the first query, those in second
    // 699 are handed to is_stale one by one, and those from 700 on are not counted.
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        domain::StationCounts counts;
        // Each connected id is found by its key, and only the Charging connectors are looked up in
        // the list: a station that is not connected is counted, never joined.
        auto st = prepare(db,
                          "SELECT (SELECT COUNT(*) FROM charge_points) AS total, COUNT(*) AS connected, "
                          "(SELECT COUNT(DISTINCT c.charge_point_id) FROM connectors c WHERE c.status = 'Charging' "
                          "AND c.charge_point_id IN (SELECT value FROM json_each(?2)) "
                          "AND EXISTS (SELECT 1 FROM charge_points WHERE id = c.charge_point_id)) AS charging, "
                          "(SELECT COUNT(*) FROM charge_points WHERE last_heartbeat IS NULL "
                          "OR unixepoch(last_heartbeat) < ?1) AS stale "
                          "FROM json_each(?2) AS live WHERE EXISTS (SELECT 1 FROM charge_points WHERE id = live.value)");
        // The numbered placeholders let the id list be bound once although the query reads it
        // twice: ?1 is the second in doubt and ?2 the array.
        st.bind_all(unsure, connected);
        // The result needs no test: an aggregate without GROUP BY yields exactly one row, even
        // when the list is empty and `connected` is 0.
        st.step();
        const RowReader row(st);
        counts.total = static_cast<std::uint64_t>(row.i64("total"));
        // Ids in the list that have no stored station are left out by the EXISTS, so this can be
        // smaller than the number of ids given.
        counts.connected = static_cast<std::uint64_t>(row.i64("connected"));
        // Counted by distinct station, so one with two Charging connectors adds 1.
        counts.charging = static_cast<std::uint64_t>(row.i64("charging"));
        // A station that has never sent a heartbeat is stale as well.
        counts.stale = static_cast<std::uint64_t>(row.i64("stale"));
        // This adds to the count above without overlap: the first query takes seconds strictly
        // below `unsure`, this one takes only that second, and a NULL heartbeat does not match the
        // equality.
        auto near = prepare(db, "SELECT last_heartbeat FROM charge_points WHERE unixepoch(last_heartbeat) = ?");
        near.bind_all(unsure);
        while (near.step())
            if (domain::is_stale(RowReader(near).opt_time("last_heartbeat"), now, stale_after)) ++counts.stale;
        return counts;
    });
}

namespace {

// Columns are read by name, so the statement must select id, last_heartbeat and status. Rows keep
// the order of the statement, and connectors are not read.
std::vector<domain::StationHeartbeat> read_heartbeats(Statement& st) {
    std::vector<domain::StationHeartbeat> out;
    while (st.step()) {
        const RowReader row(st);
        out.push_back({row.text("id"), row.opt_time("last_heartbeat"),
                       domain::charge_point_status_from(row.text("status"))});
    }
    return out;
}

}  // namespace

AsyncResult<std::vector<domain::StationHeartbeat>> DbChargePointRepository::find_all_heartbeats() {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        auto st = prepare(db, "SELECT id, last_heartbeat, status FROM charge_points");
        return read_heartbeats(st);
    });
}

// Rowid order is the order of the table scan of find_all_heartbeats; the page alone is read.
AsyncResult<std::vector<domain::StationHeartbeat>> DbChargePointRepository::find_heartbeats(std::uint64_t offset,
                                                                                             std::uint64_t limit) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        auto st = prepare(db, "SELECT id, last_heartbeat, status FROM charge_points ORDER BY rowid LIMIT ? OFFSET ?");
        // The same clamp as in find_page, for the same reason.
        st.bind_all(static_cast<std::int64_t>(std::min<std::uint64_t>(limit, INT64_MAX)),
                    static_cast<std::int64_t>(std::min<std::uint64_t>(offset, INT64_MAX)));
        return read_heartbeats(st);
    });
}

AsyncResult<void> DbChargePointRepository::update(ChargePoint charge_point) {
    kChargePointDbLog.debug("Updating charge point: {}", charge_point.id);
    // Tested before any database work, so a list that is turned down leaves the station as it was.
    if (const auto dup = duplicate_connector(charge_point.connectors))
        co_return shared::fail(DomainError::validation(
            fmt::format("Connector {} appears twice in charge point '{}'", *dup, charge_point.id)));
    const auto now = shared::utc_now();
    const ChargePointRow row = charge_point_to_row(charge_point, now);
    const std::vector<ConnectorRow> connectors = connector_rows(charge_point, now);
    std::set<std::int32_t> wanted;
    // sync_connectors deletes each stored connector whose number is missing from this set. The
    // caller must therefore pass the full list, not only the connectors that changed.
    for (const auto& c : charge_point.connectors) wanted.insert(c.connector_id);
    co_return co_await db_transaction(db_, [&](SQLite::Database& db) -> Result<void> {
        static const std::string sql =
            fmt::format("UPDATE charge_points SET {} WHERE id = ?", assignment_list<kChargePointFields>);
        auto st = prepare(db, sql);
        // Column names and values both come from kChargePointFields, which keeps them in the same
        // order. The id is added last because its placeholder stands in the WHERE after them.
        bind_stored(st, std::tuple_cat(stored_values<kChargePointFields>(row), std::tuple{std::string_view(row.id)}));
        // SQLite counts a matched row as changed even when the new values equal the old ones, so 0
        // can only mean that there is no such station. Returning here also keeps connectors from
        // being written for an unknown station.
        if (st.exec() == 0) return shared::fail(charge_point_not_found(charge_point.id));
        sync_connectors(db, charge_point.id, connectors, wanted);
        return {};
    });
}

// Sets the status alone and leaves last_heartbeat as it is; record_heartbeat is the one that
// changes both.
AsyncResult<void> DbChargePointRepository::update_status(std::string id, domain::ChargePointStatus status) {
    const std::string_view name = domain::to_string(status);
    kChargePointDbLog.debug("Updating charge point status: {} -> {}", id, name);
    const std::string now = shared::format_rfc3339(shared::utc_now());
    auto updated = co_await db_call(db_, [&](SQLite::Database& db) -> Result<void> {
        auto st = prepare(db, "UPDATE charge_points SET status = ?, updated_at = ? WHERE id = ?");
        st.bind_all(name, now, id);
        return one_row_changed(st.exec(), charge_point_not_found(id));
    });
    if (updated) kChargePointDbLog.info("Charge point {} status updated to {}", id, name);
    co_return updated;
}

AsyncResult<domain::StationRemoval> DbChargePointRepository::remove(std::string id) {
    // Checked and deleted in one writer job: a session that starts meanwhile keeps the station.
    co_return co_await db_call(db_, [&](SQLite::Database& db) -> Result<domain::StationRemoval> {
        // The test for an active session is part of the DELETE itself, so no separate answer can
        // go out of date. The single bound id serves both uses of ?1.
        auto del = prepare(db,
                           "DELETE FROM charge_points WHERE id = ?1 AND NOT EXISTS "
                           "(SELECT 1 FROM transactions WHERE charge_point_id = ?1 AND status = 'Active')");
        if (del.bind_all(id).exec() > 0) return domain::StationRemoval{};
        // No deleted row has two possible causes, a running session or an unknown station, and
        // this query tells them apart. When several sessions are active the lowest id is reported:
        // 7 for sessions 7 and 9.
        auto active = prepare(db,
                              "SELECT id FROM transactions WHERE charge_point_id = ? AND status = 'Active' "
                              "ORDER BY id LIMIT 1");
        if (active.bind_all(id).step()) return domain::StationRemoval{.active_session = RowReader(active).i32("id")};
        return shared::fail(charge_point_not_found(id));
    });
}

AsyncResult<void> DbChargePointRepository::set_password_hash(std::string id, std::optional<std::string> password_hash) {
    const std::string now = shared::format_rfc3339(shared::utc_now());
    auto updated = co_await db_call(db_, [&](SQLite::Database& db) -> Result<void> {
        auto st = prepare(db, "UPDATE charge_points SET password_hash = ?, updated_at = ? WHERE id = ?");
        st.bind_all(password_hash, now, id);
        return one_row_changed(st.exec(), charge_point_not_found(id));
    });
    // The log names the station but leaves the hash out.
    if (updated) kChargePointDbLog.info("Charge point {} password hash updated", id);
    co_return updated;
}

AsyncResult<void> DbChargePointRepository::update_connector_pricing(std::string charge_point_id,
                                                                    std::uint32_t connector_id,
                                                                    domain::ConnectorPricing pricing) {
    const auto now = shared::utc_now();
    auto updated = co_await db_call(db_, [&](SQLite::Database& db) {
        // The set clause and the values below are both made from kConnectorPricingTable, so their
        // order agrees. Energy, amount and shift counters are not touched.
        static const std::string sql =
            connector_update_sql(fmt::format("{}, updated_at = ?", assignment_list<kConnectorPricingTable>));
        // apply spreads the tuple of prices into separate arguments. `now` must come after them,
        // because updated_at is the last placeholder of the clause.
        return std::apply(
            [&](const auto&... price) { return update_connector(db, sql, charge_point_id, connector_id, price..., now); },
            stored_values<kConnectorPricingTable>(pricing));
    });
    if (updated)
        kChargePointDbLog.info("Connector {}:{} pricing updated to {} per kWh", charge_point_id, connector_id,
                               pricing.price_per_kwh);
    co_return updated;
}

// Clears the three shift counters and leaves the running totals alone. An unknown connector gives
// NotFound.
AsyncResult<void> DbChargePointRepository::reset_connector_shift(std::string charge_point_id,
                                                                 std::uint32_t connector_id) {
    const std::string now = shared::format_rfc3339(shared::utc_now());
    auto updated = co_await db_call(db_, [&](SQLite::Database& db) {
        static const std::string sql = connector_update_sql(
            "shift_energy_wh = 0, shift_amount = 0, shift_transaction_count = 0, last_shift_reset = ?, updated_at = ?");
        // The same text is bound twice, so last_shift_reset and updated_at are equal after a
        // reset.
        return update_connector(db, sql, charge_point_id, connector_id, now, now);
    });
    if (updated) kChargePointDbLog.info("Connector {}:{} shift counters reset", charge_point_id, connector_id);
    co_return updated;
}

AsyncResult<void> DbChargePointRepository::reset_all_shifts() {
    // One statement: every connector is reset with the same time, or none is.
    const std::string now = shared::format_rfc3339(shared::utc_now());
    auto updated = co_await db_call(db_, [&](SQLite::Database& db) {
        auto st = prepare(db, "UPDATE connectors SET shift_energy_wh = 0, shift_amount = 0, shift_transaction_count = 0, "
                             "last_shift_reset = ?, updated_at = ?");
        st.bind_all(now, now);
        // The row count is ignored: with no connectors stored there is nothing to reset, and that
        // is still a success.
        st.exec();
    });
    if (updated) kChargePointDbLog.info("All connector shift counters reset");
    co_return updated;
}

// Gives false for an unknown station, which is a normal answer here and not an error.
AsyncResult<bool> DbChargePointRepository::record_heartbeat(std::string id) {
    // The time is taken and formatted before the job, which only binds it.
    const std::string now = shared::format_rfc3339(shared::utc_now());
    co_return co_await db_call(db_, [&](SQLite::Database& db) {
        // A heartbeat makes the station Online whatever its status was. Time and status change in
        // one statement, so one is never stored without the other.
        auto st = prepare(db, "UPDATE charge_points SET last_heartbeat = ?, status = 'Online', updated_at = ? WHERE id = ?");
        return st.bind_all(now, now, id).exec() > 0;
    });
}

AsyncResult<domain::ConnectorStatusWrite> DbChargePointRepository::set_connector_status(std::string charge_point_id,
                                                                                       std::int32_t connector_id,
                                                                                       domain::ConnectorStatus status,
                                                                                       std::size_t max_connectors) {
    using domain::ConnectorStatusWrite;
    const std::string_view name = domain::to_string(status);
    const std::string now = shared::format_rfc3339(shared::utc_now());
    co_return co_await db_call(db_, [&](SQLite::Database& db) -> ConnectorStatusWrite {
        // This update doubles as the test that the station exists. It comes first, so the
        // station's updated_at moves even when the connector is then refused as over_limit.
        auto station = prepare(db, "UPDATE charge_points SET updated_at = ? WHERE id = ?");
        if (station.bind_all(now, charge_point_id).exec() == 0) return ConnectorStatusWrite::unknown_station;
        auto existing = prepare(db,
                                "UPDATE connectors SET status = ?, updated_at = ? "
                                "WHERE charge_point_id = ? AND connector_id = ?");
        // A connector that is already stored is updated without looking at the limit, so a station
        // at or above its share can still report on the ones it has.
        if (existing.bind_all(name, now, charge_point_id, connector_id).exec() > 0) return ConnectorStatusWrite::stored;
        // A new connector, unless the station has its share already.
        auto added = prepare(db,
                             "INSERT INTO connectors (charge_point_id, connector_id, status, updated_at) "
                             "SELECT ?1, ?2, ?3, ?4 WHERE (SELECT count(*) FROM connectors WHERE charge_point_id = ?1) < ?5");
        // The insert happens only while the count is below ?5. With a limit of 2 and two
        // connectors stored, 2 < 2 is false, no row is added and the answer is over_limit. A limit
        // of 0 refuses every new connector.
        added.bind_all(charge_point_id, connector_id, name, now, static_cast<std::int64_t>(max_connectors));
        return added.exec() > 0 ? ConnectorStatusWrite::stored : ConnectorStatusWrite::over_limit;
    });
}

AsyncResult<domain::ConnectorAddOutcome> DbChargePointRepository::add_connector(std::string charge_point_id,
                                                                               std::int32_t connector_id) {
    const ConnectorRow row = connector_to_row(charge_point_id, Connector::create(connector_id), shared::utc_now());
    co_return co_await db_transaction(db_, [&](SQLite::Database& db) -> Result<domain::ConnectorAddOutcome> {
        // A missing station and an existing connector are outcomes the caller can tell apart, not
        // errors. Errors are left for a failing database.
        if (!charge_point_exists(db, charge_point_id)) return domain::ConnectorAddOutcome::no_station;
        SQLite::Statement st(db, "SELECT 1 FROM connectors WHERE charge_point_id = ? AND connector_id = ?");
        bind_all(st, charge_point_id, connector_id);
        // Asked before the insert, because the unique index would otherwise turn a repeated number
        // into a database error.
        if (st.executeStep()) return domain::ConnectorAddOutcome::exists;
        insert_connector_row(db, row);
        return domain::ConnectorAddOutcome::added;
    });
}

AsyncResult<domain::ConnectorRemoveOutcome> DbChargePointRepository::remove_connector(std::string charge_point_id,
                                                                                     std::int32_t connector_id) {
    co_return co_await db_transaction(db_, [&](SQLite::Database& db) -> Result<domain::ConnectorRemoveOutcome> {
        // The outcomes are decided in a fixed order: no station, no connector, in use, removed.
        // Each check returns before the DELETE, so a refusal changes nothing.
        if (!charge_point_exists(db, charge_point_id)) return domain::ConnectorRemoveOutcome::no_station;
        SQLite::Statement st(db, "SELECT status FROM connectors WHERE charge_point_id = ? AND connector_id = ?");
        bind_all(st, charge_point_id, connector_id);
        if (!st.executeStep()) return domain::ConnectorRemoveOutcome::no_connector;
        if (string_to_connector_status(RowReader(st).text("status")) == domain::ConnectorStatus::Charging)
            return domain::ConnectorRemoveOutcome::charging;
        // A station need not report Charging: a session still open on the connector keeps it, so
        // that its stop is billed at the connector's price.
        SQLite::Statement active(db,
                                 "SELECT 1 FROM transactions WHERE charge_point_id = ? AND connector_id = ? "
                                 "AND status = 'Active' LIMIT 1");
        bind_all(active, charge_point_id, connector_id);
        // An open session gives the same answer as a Charging status, so the caller does not learn
        // which of the two held the connector back.
        if (active.executeStep()) return domain::ConnectorRemoveOutcome::charging;
        SQLite::Statement del(db, "DELETE FROM connectors WHERE charge_point_id = ? AND connector_id = ?");
        bind_all(del, charge_point_id, connector_id);
        // The changed row count is not needed: the row was read earlier in this same transaction.
        del.exec();
        return domain::ConnectorRemoveOutcome::removed;
    });
}

}  // namespace velkora::infra::db
