/*
 * Switches a connector of a 1.6 charge point in or out of service and returns the answer's status
 * as text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> change_availability(CommandSender& sender, std::string charge_point_id, std::int32_t connector_id,
                                       bool inoperative) {
    const auto type = inoperative ? msg::AvailabilityType::Inoperative : msg::AvailabilityType::Operative;
    kBuilderLog.with(log::Level::info, "v1.6 ChangeAvailability",
                     {{"charge_point_id", charge_point_id},
                      {"connector_id", connector_id},
                      {"availability", shared::ocpp::to_string(type)}});
    // The connector number is sent as given, 0 included, which in 1.6 means the whole charge
    // point; the 2.0.1 variant leaves the EVSE out instead.
    const msg::ChangeAvailabilityRequest request{.connector_id = connector_id, .type = type};
    co_return map_answer(co_await call<msg::ChangeAvailabilityResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
