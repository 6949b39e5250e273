/*
 * Asks a station of either version for the version number of its local list and returns it as a
 * plain integer. Each part needs an answer function because the default result would be a status
 * text.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::GetLocalListVersion> {
    static constexpr Names names{"get_local_list_version", "GetLocalListVersion"};
    struct V16 {
        static m16::GetLocalListVersionRequest request(const std::string& cp, const command::GetLocalListVersion&) {
            kBuilderLog.with(log::Level::info, "v1.6 GetLocalListVersion", {{"charge_point_id", cp}});
            return {};
        }
        static std::int32_t answer(const m16::GetLocalListVersionResponse& answer) {
            // Whatever number the station reports counts as success, so 0 or a negative one
            // reaches the caller as a value, not as an error.
            return static_cast<std::int32_t>(answer.list_version);
        }
    };
    struct V201 {
        static m201::GetLocalListVersionRequest request(const std::string& cp, const command::GetLocalListVersion&) {
            kBuilderLog.with(log::Level::info, "v2.0.1 GetLocalListVersion", {{"charge_point_id", cp}});
            return {};
        }
        static std::int32_t answer(const m201::GetLocalListVersionResponse& answer) {
            return static_cast<std::int32_t>(answer.version_number);
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
// This has to follow the specialisation above, which send needs when it is instantiated.
template CommandDispatcher::Async<std::int32_t> CommandDispatcher::send(std::string, command::GetLocalListVersion);
}
