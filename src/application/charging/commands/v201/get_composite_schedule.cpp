/*
 * Asks a station for the schedule that results from its combined charging profiles over a
 * duration, and returns the status with the schedule as JSON. The caller's connector_id is sent as
 * the evse id.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<CompositeScheduleResult> get_composite_schedule(CommandSender& sender, std::string charge_point_id,
                                                      std::int32_t connector_id, std::int32_t duration,
                                                      std::optional<std::string> rate_unit) {
    kBuilderLog.with(log::Level::info, "v2.0.1 GetCompositeSchedule",
                     {{"charge_point_id", charge_point_id}, {"evse_id", connector_id}, {"duration", duration}});
    msg::GetCompositeScheduleRequest request{.duration = duration, .evse_id = connector_id};
    // Without a unit the field is left out and the station chooses. "A" or "a" means amperes;
    // other text, even "amps" or an empty string, is sent as W.
    if (rate_unit) {
        request.charging_rate_unit =
            (*rate_unit == "A" || *rate_unit == "a") ? msg::ChargingRateUnitEnum::A : msg::ChargingRateUnitEnum::W;
    }
    co_return map_answer(co_await call<msg::GetCompositeScheduleResponse>(sender, std::move(charge_point_id), request),
                         [](const msg::GetCompositeScheduleResponse& answer) {
                             CompositeScheduleResult result{.status = status_text(answer.status)};
                             // The schedule stays unset when the answer has none, so callers must
                             // check it before use.
                             if (answer.schedule) result.schedule = msg::to_json(*answer.schedule);
                             return result;
                         });
}

}  // namespace velkora::app::v201
