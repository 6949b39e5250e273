/*
 * Asks a station to hold an evse, or any evse, for an id tag until the expiry time, and returns
 * the station's status. The log line comes first because the tag is moved into the request.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> reserve_now(CommandSender& sender, std::string charge_point_id, ReserveNowArgs args) {
    kBuilderLog.with(log::Level::info, "v2.0.1 ReserveNow",
                     {{"charge_point_id", charge_point_id},
                      {"reservation_id", args.reservation_id},
                      {"evse_id", args.connector_id},
                      {"id_tag", args.id_tag}});
    // The parent id tag has no place in the 2.0.1 request.
    msg::ReserveNowRequest request{.id = args.reservation_id,
                                   .expiry_date_time = commands::ocpp_time(args.expiry_date),
                                   .id_token = {.id_token = std::move(args.id_tag), .type = msg::IdTokenEnum::Central}};
    // Connector 2 is sent as evse 2. Zero or a negative number leaves the field out, so the
    // reservation is not bound to one evse.
    if (args.connector_id > 0) request.evse_id = args.connector_id;
    co_return map_answer(co_await call<msg::ReserveNowResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
