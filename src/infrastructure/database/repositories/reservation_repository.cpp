/*
 * Keeps reservations in the `reservations` table and hands out their ids. Records pass through a
 * row form in both directions, with the status held as text, and the finders share one SELECT
 * helper that takes its own WHERE and ORDER text. Changes to a single row report a not-found error
 * when the id matches nothing. Ids are issued apart from saving: next_id combines the largest
 * stored id with the last one issued in this process, under a mutex.
 */
#include "infrastructure/database/repositories/reservation_repository.hpp"

#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/repositories/db_call.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace velkora::infra::db {

using domain::AsyncResult;
using domain::Reservation;
using shared::DomainError;
using shared::Result;

namespace {

const log::Logger kReservationDbLog("db");

DomainError reservation_not_found(std::int32_t id) {
    return DomainError::not_found("Reservation", "id", std::to_string(id));
}

// `where_and_order` follows the table name directly, and `values` fill its placeholders from left
// to right. No matching row gives an empty list.
std::vector<Reservation> select_reservations(SQLite::Database& db, std::string_view where_and_order,
                                             auto&&... values) {
    auto st = prepare(db, fmt::format("SELECT {} FROM reservations {}", kReservationColumns, where_and_order));
    st.bind_all(values...);
    std::vector<Reservation> out;
    while (st.step()) out.push_back(reservation_from_row(read_reservation_row(st)));
    return out;
}

// Takes the list by value so that its first element can be moved out.
std::optional<Reservation> first(std::vector<Reservation> list) {
    if (list.empty()) return std::nullopt;
    return std::move(list.front());
}

}  // namespace

// Text that is not recognised does not raise an error, so one odd row cannot make a whole list
// unreadable.
domain::ReservationStatus reservation_status_from_stored(std::string_view text) {
    using domain::ReservationStatus;
    if (text == "Accepted") return ReservationStatus::Accepted;
    if (text == "Expired") return ReservationStatus::Expired;
    if (text == "Used") return ReservationStatus::Used;
    return ReservationStatus::Cancelled;
}

Reservation reservation_from_row(const ReservationRow& row) {
    return Reservation{
        .id = row.id,
        .charge_point_id = row.charge_point_id,
        .connector_id = row.connector_id,
        .id_tag = row.id_tag,
        .parent_id_tag = row.parent_id_tag,
        .expiry_date = row.expiry_date,
        .status = reservation_status_from_stored(row.status),
        .created_at = row.created_at,
    };
}

ReservationRow reservation_to_row(const Reservation& r) {
    return ReservationRow{
        .id = r.id,
        .charge_point_id = r.charge_point_id,
        .connector_id = r.connector_id,
        .id_tag = r.id_tag,
        .parent_id_tag = r.parent_id_tag,
        .expiry_date = r.expiry_date,
        .status = std::string(domain::to_string(r.status)),
        .created_at = r.created_at,
    };
}

AsyncResult<void> DbReservationRepository::save(Reservation reservation) {
    kReservationDbLog.debug("Saving reservation: {}", reservation.id);
    // Converted before the job, which then only binds and runs the statement.
    const ReservationRow row = reservation_to_row(reservation);
    co_return co_await db_call(db_, [&](SQLite::Database& db) { insert_reservation_row(db, row); });
}

AsyncResult<std::optional<Reservation>> DbReservationRepository::find_by_id(std::int32_t id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) { return first(select_reservations(db, "WHERE id = ?", id)); });
}

AsyncResult<void> DbReservationRepository::update(Reservation reservation) {
    kReservationDbLog.debug("Updating reservation: {}", reservation.id);
    const ReservationRow row = reservation_to_row(reservation);
    co_return co_await db_call(db_, [&](SQLite::Database& db) -> Result<void> {
        static const std::string sql =
            fmt::format("UPDATE reservations SET {} WHERE id = ?", assignment_list<kReservationFields>);
        auto st = prepare(db, sql);
        // The id goes last because its placeholder stands in the WHERE clause, after those of the
        // SET list.
        bind_stored(st, std::tuple_cat(stored_values<kReservationFields>(row), std::tuple{row.id}));
        return one_row_changed(st.exec(), reservation_not_found(row.id));
    });
}

// Active means the stored status is Accepted. Expiry is not tested, so a reservation past its date
// is still listed until its status changes.
AsyncResult<std::vector<Reservation>> DbReservationRepository::find_active_for_charge_point(std::string charge_point_id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        return select_reservations(db, "WHERE charge_point_id = ? AND status = 'Accepted' ORDER BY id DESC",
                                   charge_point_id);
    });
}

AsyncResult<std::optional<Reservation>> DbReservationRepository::find_active_for_connector(std::string charge_point_id,
                                                                                          std::int32_t connector_id) {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        return first(select_reservations(
            db, "WHERE charge_point_id = ? AND connector_id = ? AND status = 'Accepted' LIMIT 1", charge_point_id,
            connector_id));
    });
}

AsyncResult<std::vector<Reservation>> DbReservationRepository::find_all() {
    co_return co_await db_read(db_, [&](SQLite::Database& db) { return select_reservations(db, "ORDER BY id DESC"); });
}

// Only reads: the rows found keep their Accepted status, and changing it is left to the caller.
AsyncResult<std::vector<Reservation>> DbReservationRepository::find_expired() {
    co_return co_await db_read(db_, [&](SQLite::Database& db) {
        // Instants are compared after reading: stored texts of one instant can differ.
        const auto now = shared::utc_now();
        auto accepted = select_reservations(db, "WHERE status = 'Accepted'");
        // Keeps a reservation only when its expiry lies strictly before now; one expiring at this
        // very instant is dropped from the result.
        std::erase_if(accepted, [&](const Reservation& r) { return !(r.expiry_date < now); });
        return accepted;
    });
}

// Sets the status whatever it was before. Cancelling twice succeeds, because SQLite counts the
// matched row as changed even if its value stays the same.
AsyncResult<void> DbReservationRepository::cancel(std::int32_t id) {
    co_return co_await db_call(db_, [&](SQLite::Database& db) -> Result<void> {
        auto st = prepare(db, "UPDATE reservations SET status = 'Cancelled' WHERE id = ?");
        st.bind_all(id);
        return one_row_changed(st.exec(), reservation_not_found(id));
    });
}

// Reserves a number without writing a row. With 7 as the stored maximum and 9 issued last, the
// answer is 10. Two callers that both read 7 when nothing higher was issued get 8 and 9, as the
// second sees the first one's number in `last_issued_`.
AsyncResult<std::int32_t> DbReservationRepository::next_id() {
    auto stored_max = co_await db_call(db_, [](SQLite::Database& db) {
        // MAX over an empty table is NULL; COALESCE makes it 0, so the first id is 1.
        return db.execAndGet("SELECT COALESCE(MAX(id), 0) FROM reservations").getInt64();
    });
    if (!stored_max) co_return shared::fail(std::move(stored_max.error()));

    // The sum is done in 64 bits, so passing the 32-bit limit shows as a larger number and does
    // not overflow.
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    std::int64_t next = 0;
    {
        // Comparing and recording must happen under one lock, or two callers could be given the
        // same id. The block releases it before the coroutine returns.
        std::lock_guard lock(issued_mutex_);
        next = std::max(*stored_max, last_issued_) + 1;
        // A number past the limit is not recorded. After 2147483647 every further call computes
        // 2147483648 again and fails the same way.
        if (next <= kLargest) last_issued_ = next;
    }
    if (next > kLargest) co_return shared::fail(DomainError::validation("Reservation ids are exhausted"));
    co_return static_cast<std::int32_t>(next);
}

}  // namespace velkora::infra::db
