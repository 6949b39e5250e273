/*
 * Asks a station for the schedule that applies to one connector over a given duration, and turns
 * either version's answer into one result type. The command's connector id serves as the EVSE id
 * in 2.0.1. The schedule is passed on as JSON in the layout of the version that sent it, so a
 * reader of the result has to cope with both.
 */
#include "application/charging/commands/station/command.hpp"
#include "application/charging/commands/v16/builders.hpp"

namespace velkora::app::v16 {

// No text leaves the unit out of the request. Otherwise "A" or "a" gives A and other text gives W,
// so "kW" is sent as W.
std::optional<msg::ChargingRateUnit> charging_rate_unit(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return (*text == "A" || *text == "a") ? msg::ChargingRateUnit::A : msg::ChargingRateUnit::W;
}

}  // namespace velkora::app::v16

namespace velkora::app::commands {

template <>
struct Description<command::GetCompositeSchedule> {
    static constexpr Names names{"get_composite_schedule", "GetCompositeSchedule"};
    struct V16 {
        static m16::GetCompositeScheduleRequest request(const std::string& cp, const command::GetCompositeSchedule& c) {
            kBuilderLog.with(log::Level::info, "v1.6 GetCompositeSchedule",
                             {{"charge_point_id", cp}, {"connector_id", c.connector_id}, {"duration", c.duration}});
            return {.connector_id = c.connector_id,
                    .duration = c.duration,
                    .charging_rate_unit = v16::charging_rate_unit(c.charging_rate_unit)};
        }
        static CompositeScheduleResult answer(const m16::GetCompositeScheduleResponse& answer) {
            // Only the status is set without a condition; the other fields keep their defaults
            // when the station leaves them out.
            CompositeScheduleResult result{.status = status_text(answer.status)};
            if (answer.charging_schedule) result.schedule = m16::to_json(*answer.charging_schedule);
            if (answer.connector_id) result.connector_id = static_cast<std::int32_t>(*answer.connector_id);
            // A date-time that does not read fails the whole answer when it is read.
            if (answer.schedule_start) result.schedule_start = shared::format_rfc3339(answer.schedule_start->instant());
            return result;
        }
    };
    struct V201 {
        static m201::GetCompositeScheduleRequest request(const std::string& cp,
                                                         const command::GetCompositeSchedule& c) {
            kBuilderLog.with(log::Level::info, "v2.0.1 GetCompositeSchedule",
                             {{"charge_point_id", cp}, {"evse_id", c.connector_id}, {"duration", c.duration}});
            m201::GetCompositeScheduleRequest request{.duration = c.duration, .evse_id = c.connector_id};
            if (c.charging_rate_unit) {
                const auto& unit = *c.charging_rate_unit;
                // This is the same rule as in the 1.6 helper, and the two have to change together
                // if one command is to mean the same in both versions.
                request.charging_rate_unit =
                    (unit == "A" || unit == "a") ? m201::ChargingRateUnitEnum::A : m201::ChargingRateUnitEnum::W;
            }
            return request;
        }
        static CompositeScheduleResult answer(const m201::GetCompositeScheduleResponse& answer) {
            // Only status and schedule are filled here, so connector_id and schedule_start keep
            // their defaults for a 2.0.1 station.
            CompositeScheduleResult result{.status = status_text(answer.status)};
            if (answer.schedule) result.schedule = m201::to_json(*answer.schedule);
            return result;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<CompositeScheduleResult> CommandDispatcher::send(std::string,
                                                                                   command::GetCompositeSchedule);
}
