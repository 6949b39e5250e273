// The SQL of the reservation operations.
#include "domain/storage/reservations.hpp"
#include "infrastructure/database/entities/reservation_row.hpp"
#include "infrastructure/database/entities/row_codec.hpp"
#include "infrastructure/database/sql/db_call.hpp"
#include "infrastructure/database/sql/bind.hpp"
#include "infrastructure/database/sql/bind_all.hpp"
#include "shared/logging/log.hpp"

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace velkora::infra::db {

namespace {

namespace reservation_ops = domain::storage::reservations;
using domain::AsyncResult;
using domain::Reservation;
using shared::DomainError;
using shared::Result;

const log::Logger kReservationDbLog("db");

DomainError reservation_not_found(std::int32_t id) {
    return DomainError::not_found("Reservation", "id", std::to_string(id));
}

// `where_and_order` becomes part of the SQL text, so it must be fixed text; anything variable goes
// through `values`, bound in the order of its ? marks.
std::vector<Reservation> select_reservations(SQLite::Database& db, std::string_view where_and_order, auto&&... values) {
    auto st = prepare(db, fmt::format("SELECT {} FROM reservations {}", kReservationColumns, where_and_order));
    st.bind_all(values...);
    std::vector<Reservation> out;
    while (st.step()) out.push_back(read_reservation_row(st));
    return out;
}

// Taken by value so that the front row can be moved out rather than copied.
std::optional<Reservation> first_reservation(std::vector<Reservation> list) {
    if (list.empty()) return std::nullopt;
    return std::move(list.front());
}

// The reservation id is sent to the station before the row exists, so the ids handed out but not
// yet stored are remembered here.
struct IssuedIds {
    // Covers reading and raising `last` as one step; otherwise two calls could see the same value
    // and hand out one id twice.
    std::mutex mutex;
    // Kept in memory only: after a restart it is 0 again and the stored maximum alone decides.
    std::int64_t last = 0;
};

}  // namespace

void bind_reservation_sql(domain::storage::Store& store, const DbConnection& db) {
    bind_sql<reservation_ops::Save>(store, db, [](SQLite::Database& c, const reservation_ops::Save& op) {
        kReservationDbLog.debug("Saving reservation: {}", op.reservation.id);
        insert_reservation_row(c, op.reservation);
    });

    bind_sql<reservation_ops::FindById>(store, db, [](SQLite::Database& c, const reservation_ops::FindById& op) {
        return first_reservation(select_reservations(c, "WHERE id = ?", op.id));
    });

    bind_sql<reservation_ops::FindAll>(store, db, [](SQLite::Database& c, const reservation_ops::FindAll&) {
        return select_reservations(c, "ORDER BY id DESC");
    });

    bind_sql<reservation_ops::FindExpired>(store, db, [](SQLite::Database& c, const reservation_ops::FindExpired&) {
        // Instants are compared after reading: stored texts of one instant can differ.
        const auto now = shared::utc_now();
        auto accepted = select_reservations(c, "WHERE status = 'Accepted'");
        // The comparison is strict: a reservation whose expiry equals `now` is not yet expired and
        // is dropped from the list.
        std::erase_if(accepted, [&](const Reservation& r) { return !(r.expiry_date < now); });
        return accepted;
    });

    bind_sql<reservation_ops::Cancel>(
        store, db, [](SQLite::Database& c, const reservation_ops::Cancel& op) -> Result<void> {
            // The current status is not tested, and SQLite counts a matched row as changed even
            // when the value stays the same, so cancelling twice succeeds; only an absent id gives
            // NotFound.
            auto st = prepare(c, "UPDATE reservations SET status = 'Cancelled' WHERE id = ?");
            st.bind_all(op.id);
            return one_row_changed(st.exec(), reservation_not_found(op.id));
        });

    bind_sql<reservation_ops::Expire>(
        store, db, [](SQLite::Database& c, const reservation_ops::Expire& op) -> Result<void> {
            kReservationDbLog.debug("Updating reservation: {}", op.id);
            // FindExpired only reads; a reservation leaves its result once this has replaced the
            // Accepted status.
            auto st = prepare(c, "UPDATE reservations SET status = 'Expired' WHERE id = ?");
            st.bind_all(op.id);
            return one_row_changed(st.exec(), reservation_not_found(op.id));
        });

    // The shared pointer gives every copy of this handler the same IssuedIds. It is bound as its
    // own coroutine because work remains after the database job.
    store.bind<reservation_ops::NextId>(
        [db, issued = std::make_shared<IssuedIds>()](reservation_ops::NextId) -> AsyncResult<std::int32_t> {
            // MAX over an empty table is NULL; COALESCE makes it 0, so the first id is 1.
            auto stored_max = co_await db_call(db, [](SQLite::Database& c) {
                return c.execAndGet("SELECT COALESCE(MAX(id), 0) FROM reservations").getInt64();
            });
            if (!stored_max) co_return shared::fail(std::move(stored_max.error()));

            // The sum is done in 64 bits, so one past the largest 32-bit id is a plain number to
            // compare, not an overflow.
            constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
            std::int64_t next = 0;
            {
                // Locked only after the co_await, so the mutex is never held while the coroutine
                // is suspended.
                std::lock_guard lock(issued->mutex);
                // Two calls may both read a stored maximum of 7: with `last` at 0 the first gets
                // 8, and the second gets max(7, 8) + 1 = 9 though 8 is not stored yet.
                next = std::max(*stored_max, issued->last) + 1;
                // An id past the limit is not remembered, so `last` stays within the 32-bit range.
                if (next <= kLargest) issued->last = next;
            }
            if (next > kLargest) co_return shared::fail(DomainError::validation("Reservation ids are exhausted"));
            co_return static_cast<std::int32_t>(next);
        });
}

}  // namespace velkora::infra::db
