/*
 * Selects the set of monitors a 2.0.1 station should activate, by turning the command's text into
 * the protocol's enum. For 1.6 there is a refusal text instead of a builder.
 */
#include "application/charging/commands/station/command.hpp"
#include "application/charging/commands/v201/builders.hpp"

namespace velkora::app::v201 {

// The match is exact and case-sensitive. Anything but the two names tested gives All, so "All"
// needs no test of its own, and "factorydefault" also ends there.
msg::MonitoringBaseEnum monitoring_base(std::string_view text) {
    if (text == "FactoryDefault") return msg::MonitoringBaseEnum::FactoryDefault;
    if (text == "HardWiredOnly") return msg::MonitoringBaseEnum::HardWiredOnly;
    return msg::MonitoringBaseEnum::All;
}

}  // namespace velkora::app::v201

namespace velkora::app::commands {

template <>
struct Description<command::SetMonitoringBase> {
    static constexpr Names names{"set_monitoring_base", "SetMonitoringBase"};
    struct V16 {
        static constexpr std::string_view unsupported = "SetMonitoringBase is not supported for OCPP 1.6";
    };
    struct V201 {
        static m201::SetMonitoringBaseRequest request(const std::string& cp, const command::SetMonitoringBase& c) {
            // Logs the caller's text, not the enum chosen from it, so the two can differ when the
            // text is unknown.
            kBuilderLog.with(log::Level::info, "v2.0.1 SetMonitoringBase",
                             {{"charge_point_id", cp}, {"monitoring_base", c.monitoring_base}});
            return {.monitoring_base = v201::monitoring_base(c.monitoring_base)};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::SetMonitoringBase);
}
