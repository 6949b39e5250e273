/*
 * Maps the command's single hard flag to the reset type of each OCPP version and builds the
 * request from it.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::Reset> {
    static constexpr Names names{"reset", "Reset"};
    struct V16 {
        static m16::ResetRequest request(const std::string& cp, const command::Reset& c) {
            // The type is worked out before the log line so that the log shows the value sent.
            const auto type = c.hard ? m16::ResetType::Hard : m16::ResetType::Soft;
            kBuilderLog.with(log::Level::info, "v1.6 Reset",
                             {{"charge_point_id", cp}, {"reset_type", shared::ocpp::to_string(type)}});
            return {.type = type};
        }
    };
    struct V201 {
        static m201::ResetRequest request(const std::string& cp, const command::Reset& c) {
            // A hard reset becomes Immediate, and a soft one becomes OnIdle, which lets running
            // transactions finish first. The request sets no EVSE, so it addresses the whole
            // station.
            const auto type = c.hard ? m201::ResetEnum::Immediate : m201::ResetEnum::OnIdle;
            kBuilderLog.with(
                log::Level::info, "v2.0.1 Reset",
                {{"charge_point_id", cp}, {"reset_type", shared::ocpp::to_string(type)}, {"evse_id", "none"}});
            return {.type = type};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::Reset);
}
