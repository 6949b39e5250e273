// The SQL of the session operations.
#include "domain/storage/transactions.hpp"
#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/entities/transaction_row.hpp"
#include "infrastructure/database/sql/db_call.hpp"
#include "infrastructure/database/sql/id_tags.hpp"
#include "infrastructure/database/sql/log_format.hpp"
#include "infrastructure/database/sql/bind.hpp"
#include "infrastructure/database/sql/bind_all.hpp"
#include "infrastructure/database/statement.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::Transaction;
using shared::DomainError;
using shared::Result;

namespace {

namespace tx_ops = domain::storage::transactions;

const log::Logger kTransactionDbLog("db");

// meter_stop - meter_start; negative stays.
std::optional<std::int64_t> energy_consumed(const Transaction& t) {
    if (!t.meter_stop) return std::nullopt;
    return *t.meter_stop - t.meter_start;
}

// The kWh of a station's Completed sessions from its running totals (their count, the readings'
// sum and the sum of their sizes in Wh, columns 2 to 4), when it is the answer the sum in id order
// of each session's (meter_stop - meter_start) / 1000.0 gives to two decimals. That sum strays
// from meter_wh / 1000.0 by at most (n + 1) half-units of the last place of the readings' total
// size in kWh (n the sessions added); where every number that close rounds to the same
// hundredth, sign included, both give one answer. Else, or for a total too large for a double to
// hold, none: the sessions are added up again.
std::optional<double> kwh_of_totals(const Statement& st) {
    if (sqlite3_column_type(st.handle(), 3) != SQLITE_INTEGER || sqlite3_column_type(st.handle(), 4) != SQLITE_INTEGER)
        return std::nullopt;
    const auto n = sqlite3_column_int64(st.handle(), 2);
    const auto wh = sqlite3_column_int64(st.handle(), 3);
    const auto size = sqlite3_column_int64(st.handle(), 4);
    if (size == 0) return 0.0;  // every reading 0: each addition gives +0.0
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (size < 0 || size >= kExact || n < 0 || n >= kExact) return std::nullopt;
    const double kwh = static_cast<double>(wh) / 1000.0;
    // Twice the bound, and each end a step outwards, against the rounding of its own terms.
    const double bound = (static_cast<double>(n) + 4.0) * 0x1p-52 * (static_cast<double>(size) / 1000.0);
    const double low = std::nextafter(kwh - bound, -HUGE_VAL);
    const double high = std::nextafter(kwh + bound, HUGE_VAL);
    if (std::bit_cast<std::uint64_t>(std::round(low * 100.0)) != std::bit_cast<std::uint64_t>(std::round(high * 100.0)))
        return std::nullopt;
    return kwh;
}

// The kWh a walk of a station's history gave, by station, with the station's count of changes then:
// the same count, the same Completed sessions. Shared by the read connections of one storage.
class WalkedKwh {
public:
    std::optional<double> find(const std::string& station, std::int64_t changes) const {
        const std::lock_guard lock(mutex_);
        const auto it = kwh_.find(station);
        if (it == kwh_.end() || it->second.changes != changes) return std::nullopt;
        return it->second.kwh;
    }
    void keep(const std::string& station, std::int64_t changes, double kwh) {
        const std::lock_guard lock(mutex_);
        if (kwh_.size() >= kMaxStations && !kwh_.contains(station)) kwh_.clear();
        kwh_[station] = {changes, kwh};
    }

private:
    static constexpr std::size_t kMaxStations = 4096;
    struct Entry {
        std::int64_t changes = 0;
        double kwh = 0.0;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> kwh_;
};

// A station's counts: the Completed sessions and their readings from the station's running
// totals, the Active ones and those of any other status from their partial indexes, so the read
// costs the same however long the history. Only a kWh total whose two decimals the totals do not
// settle walks the station's history, adding up in id order as the stats always did,
// once per change of the station's Completed sessions.
domain::StationTransactionTotals station_totals(SQLite::Database& db, const std::string& charge_point_id,
                                                WalkedKwh& walked) {
    auto st = prepare(db, R"(
        SELECT (SELECT count(*) FROM transactions INDEXED BY idx_transactions_active
                 WHERE charge_point_id = s.id AND status = 'Active'),
               (SELECT count(*) FROM transactions INDEXED BY idx_transactions_other_status
                 WHERE charge_point_id = s.id AND status NOT IN ('Active', 'Completed')),
               coalesce(t.transactions, 0), coalesce(t.meter_wh, 0), coalesce(t.meter_wh_size, 0),
               coalesce(t.changes, 0)
          FROM (SELECT ? AS id) AS s LEFT JOIN analytics_station_totals AS t ON t.charge_point_id = s.id)");
    st.bind_all(charge_point_id);
    domain::StationTransactionTotals out;
    if (!st.step()) return out;
    out.active = static_cast<std::uint64_t>(sqlite3_column_int64(st.handle(), 0));
    out.completed = static_cast<std::uint64_t>(sqlite3_column_int64(st.handle(), 2));
    out.total = out.active + static_cast<std::uint64_t>(sqlite3_column_int64(st.handle(), 1)) + out.completed;
    if (out.completed == 0) return out;
    if (const auto kwh = kwh_of_totals(st)) {
        out.energy_kwh = *kwh;
        return out;
    }
    const auto changes = sqlite3_column_int64(st.handle(), 5);
    if (const auto kwh = walked.find(charge_point_id, changes)) {
        out.energy_kwh = *kwh;
        return out;
    }
    auto sum = prepare(db, R"(
        SELECT ordered_sum((meter_stop - meter_start) / 1000.0) AS kwh
          FROM (SELECT meter_start, meter_stop FROM transactions INDEXED BY idx_transactions_station_history
                 WHERE charge_point_id = ? AND status = 'Completed' ORDER BY id))");
    sum.bind_all(charge_point_id);
    if (sum.step()) out.energy_kwh = RowReader(sum).f64("kwh");
    walked.keep(charge_point_id, changes, out.energy_kwh);
    return out;
}

void append_transactions(std::vector<Transaction>& out, SQLite::Database& db, std::string_view where_and_order,
                         auto&&... values) {
    auto st = prepare(db, fmt::format("SELECT {} FROM transactions {}", kTransactionColumns, where_and_order));
    st.bind_all(values...);
    while (st.step()) out.push_back(read_transaction_row(st).session);
}

std::vector<Transaction> select_transactions(SQLite::Database& db, std::string_view where_and_order, auto&&... values) {
    std::vector<Transaction> out;
    append_transactions(out, db, where_and_order, values...);
    return out;
}

std::optional<Transaction> select_one(SQLite::Database& db, std::string_view where, auto&&... values) {
    auto rows = select_transactions(db, where, values...);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// A new session's row and the values its INSERT binds, worked out before the writer runs it. The
// bill starts empty and Pending; NULL currency is explicit so the column default does not pose as
// a bill. The values refer to the row's texts, so it stays where it was made.
class NewSession {
public:
    explicit NewSession(Transaction t)
        : row_(pending_row(std::move(t))), values_(stored_values<kTransactionTable>(row_)) {}
    NewSession(const NewSession&) = delete;
    NewSession& operator=(const NewSession&) = delete;

    void bind(Statement& st) const { bind_stored(st, values_); }
    // The session as stored, once the values are bound no more.
    Transaction take() && { return std::move(row_.session); }

private:
    static TransactionRow pending_row(Transaction t) {
        const auto energy = energy_consumed(t);
        return TransactionRow{.session = std::move(t),
                              .energy_consumed = energy,
                              .bill = StoredBill{.total_cost = std::nullopt,
                                                 .currency = std::nullopt,
                                                 .energy_cost = std::nullopt,
                                                 .time_cost = std::nullopt,
                                                 .session_fee = std::nullopt,
                                                 .billing_status = domain::BillingStatus::Pending}};
    }

    TransactionRow row_;
    decltype(stored_values<kTransactionTable>(std::declval<const TransactionRow&>())) values_;
};

// AUTOINCREMENT: the id is taken inside the INSERT, so concurrent starts never collide and the id
// of a deleted session is never handed out again. A plain INSERT ... VALUES: a guarded INSERT ...
// SELECT that reads this table would have SQLite gather its row in a temporary table first, which
// nearly doubles what a start costs the writer.
const std::string& new_session_sql() {
    static const std::string sql = insert_sql<kTransactionTable>("transactions");
    return sql;
}

// The hot statements below take no RETURNING clause: SQLite answers one through a temporary
// table it builds on every execution, which costs the writer several times what the UPDATE itself
// does. The id and the row are read back instead, inside the same job.

// The new session's id.
std::int32_t insert_transaction(SQLite::Database& db, const NewSession& values) {
    auto st = prepare(db, new_session_sql());
    values.bind(st);
    st.exec();
    const std::int64_t id = db.getLastInsertRowid();
    if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max())
        throw RowDecodeError(
            fmt::format("error occurred while decoding column \"id\": {} is out of range for a 32-bit integer", id));
    return static_cast<std::int32_t>(id);
}

// The first row a statement gives; none when it gives none. Its session is the record answered:
// nothing is copied from it after the job.
std::optional<TransactionRow> first_row(Statement& st) {
    if (!st.step()) return std::nullopt;
    return read_transaction_row(st);
}

// The id the first row of a one-column query gives; none when it gives no row.
std::optional<std::int64_t> first_id(SQLite::Database& db, const std::string& sql, const auto&... values) {
    auto st = prepare(db, sql);
    st.bind_all(values...);
    if (!st.step()) return std::nullopt;
    return RowReader(st).i64("id");
}

// The moment of a reading, as stored and as the record carries it.
struct ReadingTime {
    shared::UtcTime at = shared::utc_now();
    std::string text = shared::format_rfc3339(at);
};

// The session row as the meter update below leaves it: only the readings stored and their time
// change, so the row read before the update needs no reading back.
void apply_reading(Transaction& session, const domain::MeterReading& reading, const ReadingTime& now) {
    if (reading.last_meter_value) session.last_meter_value = reading.last_meter_value;
    if (reading.current_power_w) session.current_power_w = reading.current_power_w;
    if (reading.current_soc) session.current_soc = reading.current_soc;
    session.last_meter_update = now.at;
}

// The first row `sql` gives for `values`; the statement ends within the job.
std::optional<TransactionRow> find_row(SQLite::Database& db, const std::string& sql, const auto&... values) {
    auto find = prepare(db, sql);
    find.bind_all(values...);
    auto row = first_row(find);
    find.reset();
    return row;
}

// Stores the readings in the session `row` is as plan_reading has them, by `sql` (the readings
// and their time bound first, then `more`, then the id), and applies them to `row`; false when
// the statement changed nothing. A pending start taken costs a statement of its own, once a session.
bool store_readings(SQLite::Database& db, const std::string& sql, TransactionRow& row,
                    const domain::MeterReading& reading, const ReadingTime& now, const auto&... more) {
    auto& session = row.session;
    const auto change = domain::plan_reading(session, reading);
    const auto& stored = change.stored;
    auto update = prepare(db, sql);
    update.bind_all(stored.last_meter_value, stored.current_power_w, stored.current_soc, now.text, more..., session.id);
    if (update.exec() == 0) return false;
    if (change.start) {
        auto start = prepare(db, "UPDATE transactions SET meter_start = ?, start_reading_pending = FALSE WHERE id = ?");
        start.bind_all(*change.start, session.id).exec();
        session.meter_start = *change.start;
        session.start_reading_pending = false;
    }
    apply_reading(session, stored, now);
    return true;
}

std::optional<Transaction> to_record(std::optional<TransactionRow>& row) {
    if (!row) return std::nullopt;
    return std::move(row->session);
}

void log_meter_update(std::int32_t transaction_id, const domain::MeterReading& reading) {
    // The three texts are built only when the line is written.
    if (!log::enabled(log::Level::debug, "db")) return;
    kTransactionDbLog.debug("Updating meter data for transaction {}: meter={}, power={}, soc={}", transaction_id,
                            optional_text(reading.last_meter_value), optional_text(reading.current_power_w),
                            optional_text(reading.current_soc));
}

// Live readings: an absent value keeps what is stored; it never clears it.
constexpr std::string_view kSetMeterData =
    "last_meter_value = COALESCE(?, last_meter_value), current_power_w = COALESCE(?, current_power_w), "
    "current_soc = COALESCE(?, current_soc), last_meter_update = ?";

// The Active session of a connector, through the partial index of Active sessions.
constexpr std::string_view kActiveOnConnector =
    "charge_point_id = ? AND connector_id = ? AND status = 'Active' LIMIT 1";

// A station's list: ?1 the station, ?2 the status (its name ignoring ASCII case; a stored text
// other than the two names reads as Failed), ?3/?4 the start time bounds, ?5 the order id; an
// unset filter is NULL. Stored times are all in the one stored form, whose texts sort as their
// instants do, so the bounds compare as texts, in the history index (named for the count, where
// SQLite would take the station-id index and open every row).
constexpr std::string_view kStationFilter =
    "charge_point_id = ?1 "
    "AND (?2 IS NULL OR (CASE WHEN status IN ('Active', 'Completed') THEN status ELSE 'Failed' END) = ?2 "
    "COLLATE NOCASE) "
    "AND (?3 IS NULL OR started_at >= ?3) AND (?4 IS NULL OR started_at <= ?4) "
    "AND (?5 IS NULL OR external_order_id = ?5)";

const std::string& station_count_sql() {
    static const std::string sql =
        fmt::format("SELECT count(*) AS total FROM transactions INDEXED BY idx_transactions_station_history WHERE {}",
                    kStationFilter);
    return sql;
}

const std::string& station_page_sql() {
    static const std::string sql = fmt::format("SELECT {} FROM transactions WHERE {} ORDER BY id LIMIT ?6 OFFSET ?7",
                                               kTransactionColumns, kStationFilter);
    return sql;
}

void bind_station_filter(Statement& st, const domain::TransactionQuery& q) {
    st.bind_all(*q.charge_point_id, q.status, q.started_from, q.started_to, q.external_order_id);
}

// The index of `tariff_id`, a column this system never writes: while no row has one, its order
// (no tariff, then the id) is the ids' order and its entries hold nothing else, so the ids are
// walked there rather than over the rows (a sixth of the table's walk at a million sessions; a
// range of it, tariff_id IS NULL, costs twice as much for the bound tested at every entry).
constexpr std::string_view kIdsOnly = "transactions INDEXED BY idx_transactions_tariff";

// The id of the whole list's row at `offset` from the newest, of `total` rows (offset < total).
// With no id missing between the lowest and the highest (no session deleted in between) it is the
// highest less the offset, found at once; else the ids are walked from the nearer end, so the
// deepest pages cost as little as the first.
std::optional<std::int64_t> newest_page_start(SQLite::Database& db, std::uint64_t total, std::int64_t offset) {
    auto ends =
        prepare(db, "SELECT (SELECT min(id) FROM transactions) AS low, (SELECT max(id) FROM transactions) AS high");
    if (!ends.step()) return std::nullopt;
    const RowReader row(ends);
    const std::int64_t low = row.i64("low");
    const std::int64_t high = row.i64("high");
    // Unsigned: the span of any two ids fits, whatever their signs.
    if (static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) + 1 == total) return high - offset;

    static const std::string any_tariff = fmt::format("SELECT 1 FROM {} WHERE tariff_id IS NOT NULL", kIdsOnly);
    static const std::string newest_ids =
        fmt::format("SELECT id FROM {} ORDER BY tariff_id DESC, id DESC LIMIT 1 OFFSET ?", kIdsOnly);
    static const std::string oldest_ids =
        fmt::format("SELECT id FROM {} ORDER BY tariff_id, id LIMIT 1 OFFSET ?", kIdsOnly);
    const bool ids_only = !prepare(db, any_tariff).step();
    const auto from_oldest = static_cast<std::int64_t>(total - 1) - offset;
    const bool oldest_first = from_oldest < offset;
    const char* walk = nullptr;
    if (ids_only)
        walk = oldest_first ? oldest_ids.c_str() : newest_ids.c_str();
    else
        walk = oldest_first ? "SELECT id FROM transactions ORDER BY id LIMIT 1 OFFSET ?"
                            : "SELECT id FROM transactions ORDER BY id DESC LIMIT 1 OFFSET ?";
    auto walked = prepare(db, walk);
    walked.bind_all(std::min(from_oldest, offset));
    if (!walked.step()) return std::nullopt;
    return RowReader(walked).i64("id");
}

// RecordActiveMeterData's statements: the session the station names by its id (its latest
// under that id), and only when that id names none, the connector's Active session that carries
// no other station id; each found through its own index, then updated by its id. A named session
// that has ended takes no readings.
std::optional<TransactionRow> update_active_meter_data(SQLite::Database& db, const std::string& charge_point_id,
                                                       std::uint32_t connector_id, const domain::MeterReading& reading,
                                                       const std::optional<std::string>& station_transaction_id,
                                                       const ReadingTime& now) {
    if (station_transaction_id) {
        static const std::string named_sql = fmt::format(
            "SELECT {} FROM transactions WHERE charge_point_id = ? AND station_transaction_id = ? "
            "ORDER BY id DESC LIMIT 1",
            kTransactionColumns);
        if (auto row = find_row(db, named_sql, charge_point_id, *station_transaction_id)) {
            // The usual case: its station id is set already, and a statement that leaves that
            // column alone leaves its index alone.
            static const std::string sql =
                fmt::format("UPDATE transactions SET {} WHERE id = ? AND status = 'Active'", kSetMeterData);
            if (!store_readings(db, sql, *row, reading, now)) return std::nullopt;
            return row;
        }
    }
    static const std::string connector_sql = fmt::format(
        "SELECT {} FROM transactions WHERE charge_point_id = ?1 AND connector_id = ?2 AND status = 'Active' "
        "AND (station_transaction_id IS NULL OR ?3 IS NULL) LIMIT 1",
        kTransactionColumns);
    static const std::string sql = fmt::format(
        "UPDATE transactions SET {}, station_transaction_id = COALESCE(station_transaction_id, ?5) WHERE id = ?6 "
        "AND status = 'Active'",
        kSetMeterData);
    auto row = find_row(db, connector_sql, charge_point_id, connector_id, station_transaction_id);
    if (!row || !store_readings(db, sql, *row, reading, now, station_transaction_id)) return std::nullopt;
    if (!row->session.station_transaction_id) row->session.station_transaction_id = station_transaction_id;
    return row;
}

}  // namespace

void bind_transaction_sql(domain::storage::Store& store, const DbConnection& db) {
    store.bind<tx_ops::Create>([db](tx_ops::Create op) -> AsyncResult<Transaction> {
        NewSession values{std::move(op.transaction)};
        auto id = co_await db_call(db, [&](SQLite::Database& c) { return insert_transaction(c, values); });
        if (!id) co_return std::unexpected(std::move(id.error()));
        Transaction transaction = std::move(values).take();
        transaction.id = *id;
        kTransactionDbLog.debug("Saving transaction: {}", transaction.id);
        co_return transaction;
    });

    bind_sql<tx_ops::FindById>(store, db, [](SQLite::Database& c, const tx_ops::FindById& op) {
        return select_one(c, "WHERE id = ?", op.id);
    });

    bind_sql<tx_ops::FindActiveForConnector>(
        store, db, [](SQLite::Database& c, const tx_ops::FindActiveForConnector& op) {
            static const std::string where = fmt::format("WHERE {}", kActiveOnConnector);
            return select_one(c, where, op.charge_point_id, op.connector_id);
        });

    bind_sql<tx_ops::FindPage>(store, db, [](SQLite::Database& c, const tx_ops::FindPage& op) {
        const auto& query = op.query;
        // The total and the page from one snapshot, so that they agree.
        SQLite::Transaction snapshot(c, SQLite::TransactionBehavior::DEFERRED);
        domain::TransactionPage page;
        if (!query.charge_point_id) {
            auto count = prepare(c, "SELECT count(*) AS total FROM transactions");
            if (count.step()) page.total = static_cast<std::uint64_t>(RowReader(count).i64("total"));
        } else {
            auto count = prepare(c, station_count_sql());
            bind_station_filter(count, query);
            if (count.step()) page.total = static_cast<std::uint64_t>(RowReader(count).i64("total"));
        }
        // The offset is below the total here, so it fits SQLite's signed 64 bits.
        if (query.limit == 0 || query.offset >= page.total) return page;
        const auto offset = static_cast<std::int64_t>(query.offset);
        // A large page is held until its answer is sent: no room beyond its rows.
        page.items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(query.limit, page.total - query.offset)));
        if (!query.charge_point_id) {
            // The page's rows from its first id on: a seek in the table, not a walk past the rows skipped.
            if (offset == 0) {
                append_transactions(page.items, c, "ORDER BY id DESC LIMIT ?", query.limit);
            } else if (const auto start = newest_page_start(c, page.total, offset)) {
                append_transactions(page.items, c, "WHERE id <= ? ORDER BY id DESC LIMIT ?", *start, query.limit);
            }
        } else {
            auto st = prepare(c, station_page_sql());
            bind_station_filter(st, query);
            st.bind(6, query.limit);
            st.bind(7, offset);
            while (st.step()) page.items.push_back(read_transaction_row(st).session);
        }
        snapshot.commit();
        return page;
    });

    bind_sql<tx_ops::FindActiveForStation>(store, db, [](SQLite::Database& c, const tx_ops::FindActiveForStation& op) {
        // The partial index of Active sessions holds them in connector order: sorted here.
        return select_transactions(
            c, "INDEXED BY idx_transactions_active WHERE charge_point_id = ? AND status = 'Active' ORDER BY id",
            op.charge_point_id);
    });

    bind_sql<tx_ops::StationTotals>(store, db, [walked = std::make_shared<WalkedKwh>()](
                                                   SQLite::Database& c, const tx_ops::StationTotals& op) {
        // The counts, the readings' sum and the walk from one snapshot, so that they agree.
        SQLite::Transaction snapshot(c, SQLite::TransactionBehavior::DEFERRED);
        auto out = station_totals(c, op.charge_point_id, *walked);
        snapshot.commit();
        return out;
    });

    store.bind<tx_ops::Start>([db](tx_ops::Start op) -> AsyncResult<domain::StartOutcome> {
        using domain::StartResult;
        auto& request = op.request;
        // The new record and every value the job binds are made here; the job only runs statements.
        auto t =
            Transaction::create(0, request.charge_point_id, request.connector_id, request.id_tag, request.meter_start);
        t.limit_type = request.limit_type;
        t.limit_value = request.limit_value;
        t.external_order_id = std::move(request.external_order_id);
        t.station_transaction_id = request.station_transaction_id;
        t.start_reading_pending = request.start_reading_pending;
        NewSession values{std::move(t)};
        const IdTagCheck tag_check{shared::utc_now()};

        struct Written {
            StartResult result = StartResult::started;
            bool tag_registration_tried = false;
            std::int32_t id = 0;
            std::optional<TransactionRow> repeated;
        };
        auto written = co_await db_call(db, [&](SQLite::Database& c) -> Written {
            Written out;
            // A station repeats a start it got no answer to, or replays its queue after being
            // offline: the session its own id names, Active or ended, is that one, and stays as it is.
            if (request.station_transaction_id) {
                static const std::string named_sql = fmt::format(
                    "SELECT {} FROM transactions WHERE charge_point_id = ? AND station_transaction_id = ? "
                    "ORDER BY id DESC LIMIT 1",
                    kTransactionColumns);
                if (auto row = find_row(c, named_sql, request.charge_point_id, *request.station_transaction_id)) {
                    out.result = StartResult::repeated;
                    out.repeated = std::move(row);
                    return out;
                }
            }
            if (request.check_id_tag) {
                const auto check = check_session_tag(c, request.id_tag, tag_check);
                out.tag_registration_tried = check.registration_tried;
                if (!check.accepted) {
                    out.result = StartResult::refused;
                    return out;
                }
            }
            if (!request.station_transaction_id) {
                // A station without ids of its own repeats a start it got no answer to (also across
                // our restart): the Active session with the same connector, tag and start reading is
                // that one. The plain status term lets SQLite take the partial index of Active
                // sessions, so the check reads the connector's Active rows, not the station's history.
                static const std::string sql = fmt::format(
                    "SELECT {} FROM transactions WHERE charge_point_id = ? AND connector_id = ? AND id_tag = ? "
                    "AND meter_start = ? AND status = 'Active' ORDER BY id DESC LIMIT 1",
                    kTransactionColumns);
                auto st = prepare(c, sql);
                st.bind_all(request.charge_point_id, request.connector_id, request.id_tag, request.meter_start);
                if (auto row = first_row(st)) {
                    out.result = StartResult::repeated;
                    out.repeated = std::move(row);
                    return out;
                }
            }
            out.id = insert_transaction(c, values);
            return out;
        });
        if (!written) co_return std::unexpected(std::move(written.error()));

        domain::StartOutcome out{
            .result = written->result, .tag_registration_tried = written->tag_registration_tried, .transaction = {}};
        if (written->result == StartResult::repeated) {
            if (written->repeated) out.transaction = std::move(written->repeated->session);
        } else if (written->result == StartResult::started) {
            out.transaction = std::move(values).take();
            out.transaction.id = written->id;
            kTransactionDbLog.debug("Saving transaction: {}", out.transaction.id);
        }
        co_return out;
    });

    store.bind<tx_ops::RecordMeterData>([db](tx_ops::RecordMeterData op) -> AsyncResult<Transaction> {
        log_meter_update(op.transaction_id, op.reading);
        const ReadingTime now;
        auto stored = co_await db_call(db, [&](SQLite::Database& c) {
            // A station meters only its own sessions.
            static const std::string find_sql =
                fmt::format("SELECT {} FROM transactions WHERE id = ? AND charge_point_id = ?", kTransactionColumns);
            static const std::string update_sql = fmt::format("UPDATE transactions SET {} WHERE id = ?", kSetMeterData);
            auto row = find_row(c, find_sql, op.transaction_id, op.charge_point_id);
            if (!row || !store_readings(c, update_sql, *row, op.reading, now)) row.reset();
            return row;
        });
        if (!stored) co_return std::unexpected(std::move(stored.error()));
        if (!*stored) co_return shared::fail(transaction_not_found(op.transaction_id));
        co_return std::move((*stored)->session);
    });

    store.bind<tx_ops::RecordActiveMeterData>(
        [db](tx_ops::RecordActiveMeterData op) -> AsyncResult<std::optional<Transaction>> {
            const ReadingTime now;
            auto stored = co_await db_call(db, [&](SQLite::Database& c) {
                return update_active_meter_data(c, op.charge_point_id, op.connector_id, op.reading,
                                                op.station_transaction_id, now);
            });
            if (!stored) co_return std::unexpected(std::move(stored.error()));
            if (*stored) log_meter_update((*stored)->session.id, op.reading);
            co_return to_record(*stored);
        });

    store.bind<tx_ops::RecordActiveMeterDataCheckingTag>(
        [db](tx_ops::RecordActiveMeterDataCheckingTag op) -> AsyncResult<domain::MeteredTagCheck> {
            const IdTagCheck tag_check{shared::utc_now()};
            struct Written {
                std::optional<TransactionRow> row;
                domain::SessionTagCheck tag;
            };
            // One writer job, so the answer waits for one commit instead of two in a row.
            auto written = co_await db_call(db, [&](SQLite::Database& c) {
                Written out;
                out.row =
                    update_active_meter_data(c, op.charge_point_id, op.connector_id, op.reading,
                                             op.station_transaction_id, ReadingTime{tag_check.now, tag_check.now_text});
                out.tag = check_session_tag(c, op.id_tag, tag_check);
                return out;
            });
            if (!written) co_return std::unexpected(std::move(written.error()));
            if (written->row) log_meter_update(written->row->session.id, op.reading);
            co_return domain::MeteredTagCheck{.transaction = to_record(written->row), .tag = written->tag};
        });
}

}  // namespace velkora::infra::db
