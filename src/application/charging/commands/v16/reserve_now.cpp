/*
 * Reserves a connector of a 1.6 charge point for an id tag until an expiry time, and returns the
 * answer's status as text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> reserve_now(CommandSender& sender, std::string charge_point_id, ReserveNowArgs args) {
    // Has to read id_tag before the request below moves it; the parent tag is not logged.
    kBuilderLog.with(log::Level::info, "v1.6 ReserveNow",
                     {{"charge_point_id", charge_point_id},
                      {"reservation_id", args.reservation_id},
                      {"connector_id", args.connector_id},
                      {"id_tag", args.id_tag}});
    // The reservation id comes from the caller, who needs the same number later for
    // cancel_reservation.
    const msg::ReserveNowRequest request{.connector_id = args.connector_id,
                                         .expiry_date = commands::ocpp_time(args.expiry_date),
                                         .id_tag = std::move(args.id_tag),
                                         .parent_id_tag = std::move(args.parent_id_tag),
                                         .reservation_id = args.reservation_id};
    co_return map_answer(co_await call<msg::ReserveNowResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
