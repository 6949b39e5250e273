#include "infrastructure/database/repositories/transaction_repository.hpp"

#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/repositories/db_call.hpp"
#include "infrastructure/database/sql/id_tags.hpp"
#include "infrastructure/database/repositories/log_format.hpp"
#include "infrastructure/database/statement.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::Transaction;
using shared::DomainError;
using shared::Result;

namespace {

const log::Logger kTransactionDbLog("db");

// meter_stop - meter_start; negative stays.
std::optional<std::int64_t> energy_consumed(const Transaction& t) {
    if (!t.meter_stop) return std::nullopt;
    return *t.meter_stop - t.meter_start;
}

std::optional<std::string> limit_text(const Transaction& t) {
    if (!t.limit_type) return std::nullopt;
    return std::string(domain::to_string(*t.limit_type));
}

void append_transactions(std::vector<Transaction>& out, SQLite::Database& db, std::string_view where_and_order,
                         auto&&... values) {
    auto st = prepare(db, fmt::format("SELECT {} FROM transactions {}", kTransactionColumns, where_and_order));
    st.bind_all(values...);
    while (st.step()) out.push_back(model_to_domain(read_transaction_row(st)));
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

// The record's session columns; the bill is the bill writer's.
TransactionRow session_row(const Transaction& t) {
    return TransactionRow{
        .id = t.id,
        .charge_point_id = t.charge_point_id,
        .connector_id = t.connector_id,
        .id_tag = t.id_tag,
        .meter_start = t.meter_start,
        .meter_stop = t.meter_stop,
        .started_at = t.started_at,
        .stopped_at = t.stopped_at,
        .stop_reason = t.stop_reason,
        .energy_consumed = energy_consumed(t),
        .status = std::string(domain::to_string(t.status)),
        .last_meter_value = t.last_meter_value,
        .current_power_w = t.current_power_w,
        .current_soc = t.current_soc,
        .last_meter_update = t.last_meter_update,
        .limit_type = limit_text(t),
        .limit_value = t.limit_value,
        .external_order_id = t.external_order_id,
        .station_transaction_id = t.station_transaction_id,
        .start_reading_pending = t.start_reading_pending,
    };
}

// A new session's row and the values its INSERT binds, worked out before the writer runs it. The
// bill starts empty and Pending; NULL currency is explicit so the column default does not pose as
// a bill. The values refer to the row's texts, so it stays where it was made.
class NewSession {
public:
    explicit NewSession(const Transaction& t) : row_(pending_row(t)), values_(stored_values<kTransactionTable>(row_)) {}
    NewSession(const NewSession&) = delete;
    NewSession& operator=(const NewSession&) = delete;

    void bind(Statement& st) const { bind_stored(st, values_); }

private:
    static TransactionRow pending_row(const Transaction& t) {
        TransactionRow row = session_row(t);
        row.billing_status = "Pending";
        return row;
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
        throw RowDecodeError(fmt::format(
            "error occurred while decoding column \"id\": {} is out of range for a 32-bit integer", id));
    return static_cast<std::int32_t>(id);
}

// The first row a statement gives; none when it gives none. The record is made from it after the
// job, off the writer.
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
void apply_reading(TransactionRow& row, const domain::MeterReading& reading, const ReadingTime& now) {
    if (reading.last_meter_value) row.last_meter_value = reading.last_meter_value;
    if (reading.current_power_w) row.current_power_w = reading.current_power_w;
    if (reading.current_soc) row.current_soc = reading.current_soc;
    row.last_meter_update = now.at;
}

// The first row `sql` gives for `values`; the statement ends within the job.
std::optional<TransactionRow> find_row(SQLite::Database& db, const std::string& sql, const auto&... values) {
    auto find = prepare(db, sql);
    find.bind_all(values...);
    auto row = first_row(find);
    find.reset();
    return row;
}

// What the readings change on the session `row` is.
domain::ReadingChange plan_row_reading(const TransactionRow& row, const domain::MeterReading& reading) {
    domain::Transaction session;  // the three fields the plan reads
    session.meter_start = row.meter_start;
    session.last_meter_value = row.last_meter_value;
    session.start_reading_pending = row.start_reading_pending;
    return domain::plan_reading(session, reading);
}

// Stores the readings in the session `row` is as plan_reading has them, by `sql` (the readings
// and their time bound first, then `more`, then the id), and applies them to `row`; false when
// the statement changed nothing. A pending start taken costs a statement of its own, once a session.
bool store_readings(SQLite::Database& db, const std::string& sql, TransactionRow& row,
                    const domain::MeterReading& reading, const ReadingTime& now, const auto&... more) {
    const auto change = plan_row_reading(row, reading);
    const auto& stored = change.stored;
    auto update = prepare(db, sql);
    update.bind_all(stored.last_meter_value, stored.current_power_w, stored.current_soc, now.text, more..., row.id);
    if (update.exec() == 0) return false;
    if (change.start) {
        auto start = prepare(db, "UPDATE transactions SET meter_start = ?, start_reading_pending = FALSE WHERE id = ?");
        start.bind_all(*change.start, row.id).exec();
        row.meter_start = *change.start;
        row.start_reading_pending = false;
    }
    apply_reading(row, stored, now);
    return true;
}

std::optional<Transaction> to_record(const std::optional<TransactionRow>& row) {
    if (!row) return std::nullopt;
    return model_to_domain(*row);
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

}  // namespace

DomainError transaction_not_found(std::int32_t id) {
    return DomainError::not_found("Transaction", "id", std::to_string(id));
}

domain::TransactionStatus transaction_status_from_stored(std::string_view text) {
    if (text == "Active") return domain::TransactionStatus::Active;
    if (text == "Completed") return domain::TransactionStatus::Completed;
    return domain::TransactionStatus::Failed;
}

std::optional<domain::LimitType> limit_type_from_stored(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return domain::parse_limit_type(*text);
}

Transaction model_to_domain(const TransactionRow& row) {
    Transaction t;
    t.id = row.id;
    t.charge_point_id = row.charge_point_id;
    t.connector_id = row.connector_id;
    t.id_tag = row.id_tag;
    t.meter_start = row.meter_start;
    t.meter_stop = row.meter_stop;
    t.started_at = row.started_at;
    t.stopped_at = row.stopped_at;
    t.stop_reason = row.stop_reason;
    t.status = transaction_status_from_stored(row.status);
    t.last_meter_value = row.last_meter_value;
    t.current_power_w = row.current_power_w;
    t.current_soc = row.current_soc;
    t.last_meter_update = row.last_meter_update;
    t.limit_type = limit_type_from_stored(row.limit_type);
    t.limit_value = row.limit_value;
    t.external_order_id = row.external_order_id;
    t.station_transaction_id = row.station_transaction_id;
    t.start_reading_pending = row.start_reading_pending;
    return t;
}

AsyncResult<Transaction> DbTransactionRepository::create(Transaction transaction) {
    const NewSession values{transaction};
    auto id = co_await db_call(db_, [&](SQLite::Database& db) { return insert_transaction(db, values); });
    if (!id) co_return std::unexpected(std::move(id.error()));
    transaction.id = *id;
    kTransactionDbLog.debug("Saving transaction: {}", transaction.id);
    co_return transaction;
}

AsyncResult<std::optional<Transaction>> DbTransactionRepository::find_by_id(std::int32_t id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) { return select_one(db, "WHERE id = ?", id); });
}

AsyncResult<void> DbTransactionRepository::update(Transaction transaction) {
    kTransactionDbLog.debug("Updating transaction: {}", transaction.id);
    co_return co_await db_call(db_, [&](SQLite::Database& db) -> Result<void> {
        // The six bill columns are left out: a bill once written is never erased here.
        static const std::string sql =
            fmt::format("UPDATE transactions SET {} WHERE id = ?", assignment_list<kTransactionSessionTable>);
        auto st = prepare(db, sql);
        const TransactionRow row = session_row(transaction);
        bind_stored(st, std::tuple_cat(stored_values<kTransactionSessionTable>(row), std::tuple{row.id}));
        return one_row_changed(st.exec(), transaction_not_found(row.id));
    });
}

AsyncResult<std::optional<Transaction>> DbTransactionRepository::find_active_for_connector(std::string charge_point_id,
                                                                                           std::uint32_t connector_id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        static const std::string where = fmt::format("WHERE {}", kActiveOnConnector);
        return select_one(db, where, charge_point_id, connector_id);
    });
}

AsyncResult<domain::TransactionPage> DbTransactionRepository::find_page(domain::TransactionQuery query) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        // The total and the page from one snapshot, so that they agree.
        SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
        domain::TransactionPage page;
        if (!query.charge_point_id) {
            auto count = prepare(db, "SELECT count(*) AS total FROM transactions");
            if (count.step()) page.total = static_cast<std::uint64_t>(RowReader(count).i64("total"));
        } else {
            auto count = prepare(db, station_count_sql());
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
                append_transactions(page.items, db, "ORDER BY id DESC LIMIT ?", query.limit);
            } else if (const auto start = newest_page_start(db, page.total, offset)) {
                append_transactions(page.items, db, "WHERE id <= ? ORDER BY id DESC LIMIT ?", *start, query.limit);
            }
        } else {
            auto st = prepare(db, station_page_sql());
            bind_station_filter(st, query);
            st.bind(6, query.limit);
            st.bind(7, offset);
            while (st.step()) page.items.push_back(model_to_domain(read_transaction_row(st)));
        }
        snapshot.commit();
        return page;
    });
}

AsyncResult<std::vector<Transaction>> DbTransactionRepository::find_active_for_station(std::string charge_point_id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        // The partial index of Active sessions holds them in connector order: sorted here.
        return select_transactions(
            db, "INDEXED BY idx_transactions_active WHERE charge_point_id = ? AND status = 'Active' ORDER BY id",
            charge_point_id);
    });
}

AsyncResult<domain::StationTransactionTotals> DbTransactionRepository::station_totals(std::string charge_point_id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        // One pass over the station's entries of the history index, which holds every column
        // read here, in id order (the order the energy is added up in).
        auto st = prepare(db, R"(
            SELECT count(*) AS total,
                   count(CASE WHEN status = 'Active' THEN 1 END) AS active,
                   count(CASE WHEN status = 'Completed' THEN 1 END) AS completed,
                   ordered_sum(CASE WHEN status = 'Completed' THEN (meter_stop - meter_start) / 1000.0 END) AS kwh
              FROM (SELECT status, meter_start, meter_stop FROM transactions
                     WHERE charge_point_id = ? ORDER BY id))");
        st.bind_all(charge_point_id);
        domain::StationTransactionTotals out;
        if (!st.step()) return out;
        const RowReader row(st);
        out.total = static_cast<std::uint64_t>(row.i64("total"));
        out.active = static_cast<std::uint64_t>(row.i64("active"));
        out.completed = static_cast<std::uint64_t>(row.i64("completed"));
        out.energy_kwh = row.f64("kwh");
        return out;
    });
}

AsyncResult<void> DbTransactionRepository::update_meter_data(std::int32_t transaction_id,
                                                             std::optional<std::int64_t> last_meter_value,
                                                             std::optional<double> current_power_w,
                                                             std::optional<std::int32_t> current_soc) {
    log_meter_update(transaction_id, {.last_meter_value = last_meter_value,
                                      .current_power_w = current_power_w,
                                      .current_soc = current_soc});
    const std::string now = shared::format_rfc3339(shared::utc_now());
    co_return co_await db_call(db_, [&](SQLite::Database& db) -> Result<void> {
        static const std::string sql = fmt::format("UPDATE transactions SET {} WHERE id = ?", kSetMeterData);
        auto st = prepare(db, sql);
        st.bind_all(last_meter_value, current_power_w, current_soc, now, transaction_id);
        return one_row_changed(st.exec(), transaction_not_found(transaction_id));
    });
}

AsyncResult<domain::StartOutcome> DbTransactionRepository::start(domain::StartRequest request) {
    using domain::StartResult;
    // The new record and every value the job binds are made here; the job only runs statements.
    auto t = Transaction::create(0, request.charge_point_id, request.connector_id, request.id_tag, request.meter_start);
    t.limit_type = request.limit_type;
    t.limit_value = request.limit_value;
    t.external_order_id = std::move(request.external_order_id);
    t.station_transaction_id = request.station_transaction_id;
    t.start_reading_pending = request.start_reading_pending;
    const NewSession values{t};
    const IdTagCheck tag_check{shared::utc_now()};

    struct Written {
        StartResult result = StartResult::started;
        bool tag_registration_tried = false;
        std::int32_t id = 0;
        std::optional<TransactionRow> repeated;
    };
    auto written = co_await db_call(db_, [&](SQLite::Database& db) -> Written {
        Written out;
        // A station repeats a start it got no answer to, or replays its queue after being offline:
        // the session its own id names, Active or ended, is that one, and stays as it is.
        if (request.station_transaction_id) {
            static const std::string named_sql = fmt::format(
                "SELECT {} FROM transactions WHERE charge_point_id = ? AND station_transaction_id = ? "
                "ORDER BY id DESC LIMIT 1",
                kTransactionColumns);
            if (auto row = find_row(db, named_sql, request.charge_point_id, *request.station_transaction_id)) {
                out.result = StartResult::repeated;
                out.repeated = std::move(row);
                return out;
            }
        }
        if (request.check_id_tag) {
            const auto check = check_session_tag(db, request.id_tag, tag_check);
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
            auto st = prepare(db, sql);
            st.bind_all(request.charge_point_id, request.connector_id, request.id_tag, request.meter_start);
            if (auto row = first_row(st)) {
                out.result = StartResult::repeated;
                out.repeated = std::move(row);
                return out;
            }
        }
        out.id = insert_transaction(db, values);
        return out;
    });
    if (!written) co_return std::unexpected(std::move(written.error()));

    domain::StartOutcome out{.result = written->result, .tag_registration_tried = written->tag_registration_tried};
    if (written->result == StartResult::repeated) {
        if (written->repeated) out.transaction = model_to_domain(*written->repeated);
    } else if (written->result == StartResult::started) {
        t.id = written->id;
        kTransactionDbLog.debug("Saving transaction: {}", t.id);
        out.transaction = std::move(t);
    }
    co_return out;
}

AsyncResult<Transaction> DbTransactionRepository::record_meter_data(std::string charge_point_id,
                                                                    std::int32_t transaction_id,
                                                                    domain::MeterReading reading) {
    log_meter_update(transaction_id, reading);
    const ReadingTime now;
    auto stored = co_await db_call(db_, [&](SQLite::Database& db) {
        // A station meters only its own sessions.
        static const std::string find_sql =
            fmt::format("SELECT {} FROM transactions WHERE id = ? AND charge_point_id = ?", kTransactionColumns);
        static const std::string update_sql = fmt::format("UPDATE transactions SET {} WHERE id = ?", kSetMeterData);
        auto row = find_row(db, find_sql, transaction_id, charge_point_id);
        if (!row || !store_readings(db, update_sql, *row, reading, now)) row.reset();
        return row;
    });
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    if (!*stored) co_return shared::fail(transaction_not_found(transaction_id));
    co_return model_to_domain(**stored);
}

namespace {

// record_active_meter_data's statements: the session the station names by its id (its latest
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
    if (!row->station_transaction_id) row->station_transaction_id = station_transaction_id;
    return row;
}

}  // namespace

AsyncResult<std::optional<Transaction>> DbTransactionRepository::record_active_meter_data(
    std::string charge_point_id, std::uint32_t connector_id, domain::MeterReading reading,
    std::optional<std::string> station_transaction_id) {
    const ReadingTime now;
    auto stored = co_await db_call(db_, [&](SQLite::Database& db) {
        return update_active_meter_data(db, charge_point_id, connector_id, reading, station_transaction_id, now);
    });
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    if (*stored) log_meter_update((*stored)->id, reading);
    co_return to_record(*stored);
}

AsyncResult<domain::MeteredTagCheck> DbTransactionRepository::record_active_meter_data_checking_tag(
    std::string charge_point_id, std::uint32_t connector_id, domain::MeterReading reading,
    std::optional<std::string> station_transaction_id, std::string id_tag) {
    const IdTagCheck tag_check{shared::utc_now()};
    struct Written {
        std::optional<TransactionRow> row;
        domain::SessionTagCheck tag;
    };
    // One writer job, so the answer waits for one commit instead of two in a row.
    auto written = co_await db_call(db_, [&](SQLite::Database& db) {
        Written out;
        out.row = update_active_meter_data(db, charge_point_id, connector_id, reading, station_transaction_id,
                                           ReadingTime{tag_check.now, tag_check.now_text});
        out.tag = check_session_tag(db, id_tag, tag_check);
        return out;
    });
    if (!written) co_return std::unexpected(std::move(written.error()));
    if (written->row) log_meter_update(written->row->id, reading);
    co_return domain::MeteredTagCheck{.transaction = to_record(written->row), .tag = written->tag};
}

}  // namespace velkora::infra::db
