/*
 * Asks a 1.6 charge point for the schedule it works out for a connector over a duration, and
 * copies the answer into the version-neutral result.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

// Only "A" or "a" selects amperes; other text, "W" and "kW" alike, selects watts. Without text the
// field stays empty and no unit is requested.
std::optional<msg::ChargingRateUnit> charging_rate_unit(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return (*text == "A" || *text == "a") ? msg::ChargingRateUnit::A : msg::ChargingRateUnit::W;
}

Async<CompositeScheduleResult> get_composite_schedule(CommandSender& sender, std::string charge_point_id,
                                                      std::int32_t connector_id, std::int32_t duration,
                                                      std::optional<std::string> rate_unit) {
    kBuilderLog.with(log::Level::info, "v1.6 GetCompositeSchedule",
                     {{"charge_point_id", charge_point_id}, {"connector_id", connector_id}, {"duration", duration}});
    const msg::GetCompositeScheduleRequest request{
        .connector_id = connector_id, .duration = duration, .charging_rate_unit = charging_rate_unit(rate_unit)};
    auto answer = co_await call<msg::GetCompositeScheduleResponse>(sender, std::move(charge_point_id), request);
    // Passes the error on and ends here, so the lines below may dereference the answer.
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    // The status is set in each result, while the other fields are filled only when the answer has
    // them; a refusal can therefore come back as a status alone.
    CompositeScheduleResult result{.status = status_text(answer->status)};
    if (answer->charging_schedule) result.schedule = msg::to_json(*answer->charging_schedule);
    if (answer->connector_id) result.connector_id = static_cast<std::int32_t>(*answer->connector_id);
    // A date-time that does not read fails the whole answer when it is read.
    if (answer->schedule_start) result.schedule_start = shared::format_rfc3339(answer->schedule_start->instant());
    co_return result;
}

}  // namespace velkora::app::v16
