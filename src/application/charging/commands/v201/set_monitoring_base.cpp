/*
 * Tells a station which set of monitors to activate as its base, and returns the status it answers
 * with.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

// An exact, case-sensitive match. Other text, such as "factorydefault", falls back to All.
msg::MonitoringBaseEnum monitoring_base(std::string_view text) {
    if (text == "FactoryDefault") return msg::MonitoringBaseEnum::FactoryDefault;
    if (text == "HardWiredOnly") return msg::MonitoringBaseEnum::HardWiredOnly;
    return msg::MonitoringBaseEnum::All;
}

Async<std::string> set_monitoring_base(CommandSender& sender, std::string charge_point_id,
                                       std::string monitoring_base_text) {
    // Logs the text as received, before monitoring_base maps it, so an unknown value stays visible
    // in the log.
    kBuilderLog.with(log::Level::info, "v2.0.1 SetMonitoringBase",
                     {{"charge_point_id", charge_point_id}, {"monitoring_base", monitoring_base_text}});
    const msg::SetMonitoringBaseRequest request{.monitoring_base = monitoring_base(monitoring_base_text)};
    co_return map_answer(co_await call<msg::SetMonitoringBaseResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
