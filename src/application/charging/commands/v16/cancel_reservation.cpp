/*
 * Asks a 1.6 charge point to cancel a reservation and reduces its answer to the status text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> cancel_reservation(CommandSender& sender, std::string charge_point_id, std::int32_t reservation_id) {
    // Logged ahead of the call, which takes charge_point_id by move; the entry is written before
    // the outcome is known.
    kBuilderLog.with(log::Level::info, "v1.6 CancelReservation",
                     {{"charge_point_id", charge_point_id}, {"reservation_id", reservation_id}});
    const msg::CancelReservationRequest request{.reservation_id = reservation_id};
    co_return map_answer(co_await call<msg::CancelReservationResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
