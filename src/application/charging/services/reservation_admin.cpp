/*
 * Creates and cancels reservations by pairing a station command with a write to the store. In both
 * directions the station goes first and the row follows only on its acceptance, so a refusal
 * changes nothing in the store. Outcomes come in three kinds: an error for a broken rule or a
 * failed step, an answer with stored false when the station said no, and an answer with stored
 * true when both sides agree.
 */
#include "application/charging/services/reservation_admin.hpp"

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/session/registry.hpp"
#include "domain/storage/store.hpp"
#include "domain/storage/reservations.hpp"
#include "shared/logging/log.hpp"
#include "shared/time/rfc3339.hpp"

#include <fmt/format.h>

namespace velkora::app {

using shared::DomainError;

namespace {

namespace reservation_ops = domain::storage::reservations;

const log::Logger kReservationLog("reservations");

// Also serves as the assumed answer when cancel() finds the station offline.
constexpr std::string_view kAcceptedAnswer = "Accepted";

// Looks for the word anywhere in the status, case-sensitively.
bool station_accepted(std::string_view status) { return status.find(kAcceptedAnswer) != std::string_view::npos; }

std::unexpected<DomainError> refused(DomainError::Kind kind, std::string text) {
    return shared::fail(DomainError::refusal(kind, std::move(text)));
}

std::unexpected<DomainError> failed(DomainError error) { return shared::fail(std::move(error)); }

// Turns a command failure into the DomainError that the service's results carry.
std::unexpected<DomainError> failed(const CommandError& error) { return shared::fail(to_domain_error(error)); }

}  // namespace

ReservationAdminService::ReservationAdminService(std::shared_ptr<domain::storage::Store> repositories,
                                                 std::shared_ptr<SessionRegistry> registry,
                                                 std::shared_ptr<CommandDispatcher> dispatcher)
    : repositories_(std::move(repositories)), registry_(std::move(registry)), dispatcher_(std::move(dispatcher)) {}

// The checks run from cheap to costly, and no reservation id is drawn until all of them pass.
ReservationResult ReservationAdminService::create(NewReservation r) {
    using Kind = DomainError::Kind;
    if (!registry_->is_connected(r.charge_point_id))
        co_return refused(Kind::NotFound, fmt::format("Charge point '{}' is not connected", r.charge_point_id));
    // The parsed instant is used from here on, for the station as well as for the row, so both
    // hold the same expiry.
    auto expiry = shared::parse_rfc3339(r.expiry_date);
    if (!expiry) co_return refused(Kind::Validation, fmt::format("Invalid expiry_date: {}", expiry.error()));
    // An expiry equal to the current time is refused too.
    if (*expiry <= shared::utc_now()) co_return refused(Kind::Validation, "expiry_date must be in the future");
    // 1.6 has no negative connector, and 2.0.1 would silently take it as "any EVSE".
    if (r.connector_id < 0) co_return refused(Kind::Validation, "connector_id must not be negative");

    // Allocated atomically: two creations in flight never send the station the same id.
    auto id = co_await repositories_->run<reservation_ops::NextId>();
    if (!id) co_return failed(std::move(id.error()));

    // Named, not a temporary in the co_await: g++ 12 destroys such temporaries twice.
    ReserveNowArgs args{.reservation_id = *id,
                        .connector_id = r.connector_id,
                        .id_tag = r.id_tag,
                        .parent_id_tag = r.parent_id_tag,
                        .expiry_date = *expiry};
    // The strings in args are copies, because r is still needed to build the row after the station
    // has answered.
    auto status = co_await dispatcher_->reserve_now(r.charge_point_id, std::move(args));
    if (!status) co_return failed(status.error());
    // A refusal by the station is an answer, not an error: the caller gets its status text and the
    // id that was offered, and no row is written.
    if (!station_accepted(*status)) co_return ReservationAnswer{*id, std::move(*status), false};

    // The last use of r, so its strings can be moved out.
    auto reservation = domain::Reservation::create(*id, std::move(r.charge_point_id), r.connector_id,
                                                   std::move(r.id_tag), std::move(r.parent_id_tag), *expiry);
    if (auto saved = co_await repositories_->run<reservation_ops::Save>(std::move(reservation)); !saved) {
        // The station holds it, but without the row nothing here knows of it: not a success.
        kReservationLog.error("Failed to save reservation: {}", saved.error().display());
        co_return failed(std::move(saved.error()));
    }
    co_return ReservationAnswer{*id, std::move(*status), true};
}

// Only a reservation whose stored status is Accepted goes on to the station; every other status is
// refused first.
ReservationResult ReservationAdminService::cancel(std::int32_t reservation_id) {
    using Kind = DomainError::Kind;
    auto found = co_await repositories_->run<reservation_ops::FindById>(reservation_id);
    if (!found) co_return failed(std::move(found.error()));
    // Two layers: the result says whether the lookup worked, the optional inside it whether a row
    // exists.
    if (!*found) co_return refused(Kind::NotFound, fmt::format("Reservation {} not found", reservation_id));
    // Refers into found, which stays in the coroutine frame across the awaits below and must not
    // be moved from while this is in use.
    const auto& reservation = **found;
    if (reservation.status != domain::ReservationStatus::Accepted) {
        co_return refused(Kind::Validation, fmt::format("Reservation {} is not active (status: {})", reservation_id,
                                                        domain::to_string(reservation.status)));
    }

    // An offline station has nothing to cancel: only the stored row changes.
    std::string status(kAcceptedAnswer);
    if (registry_->is_connected(reservation.charge_point_id)) {
        auto answer = co_await dispatcher_->cancel_reservation(reservation.charge_point_id, reservation_id);
        // A command that fails leaves the row Accepted, so the cancellation can be tried again.
        if (!answer) co_return failed(answer.error());
        status = std::move(*answer);
    }
    // For an offline station status still holds the initial Accepted, so it passes here and goes
    // straight to the row.
    if (!station_accepted(status)) co_return ReservationAnswer{reservation_id, std::move(status), false};

    // Reached after the station has let go of the reservation, so a failed write is logged and
    // returned as an error instead of stored true.
    if (auto cancelled = co_await repositories_->run<reservation_ops::Cancel>(reservation_id); !cancelled) {
        kReservationLog.error("Failed to cancel reservation in DB: {}", cancelled.error().display());
        co_return failed(std::move(cancelled.error()));
    }
    co_return ReservationAnswer{reservation_id, std::move(status), true};
}

}  // namespace velkora::app
