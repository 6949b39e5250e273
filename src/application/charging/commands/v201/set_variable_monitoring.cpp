#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

#include <cmath>

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

msg::MonitorEnum monitor_type(std::string_view text) {
    for (auto type : {msg::MonitorEnum::UpperThreshold, msg::MonitorEnum::LowerThreshold, msg::MonitorEnum::Delta,
                      msg::MonitorEnum::Periodic, msg::MonitorEnum::PeriodicClockAligned}) {
        if (text == shared::ocpp::to_string(type)) return type;
    }
    return msg::MonitorEnum::UpperThreshold;
}

namespace {
// The decimal the station reads: a value beyond the decimal range (2^96) or not finite is 0.
double monitor_value(double v) {
    constexpr double kDecimalLimit = 79228162514264337593543950336.0;  // 2^96
    return std::isfinite(v) && std::fabs(v) < kDecimalLimit ? v : 0.0;
}
}  // namespace

Async<SetVariableMonitoringResult> set_variable_monitoring(CommandSender& sender, std::string charge_point_id,
                                                           std::vector<MonitorDescriptorDto> monitors) {
    kBuilderLog.with(log::Level::info, "v2.0.1 SetVariableMonitoring",
                     {{"charge_point_id", charge_point_id}, {"monitors", monitors.size()}});
    if (monitors.empty()) co_return std::unexpected(empty_list(msg::SetVariableMonitoringRequest::kAction, "monitor"));
    msg::SetVariableMonitoringRequest request;
    for (auto& m : monitors) {
        request.set_monitoring_data.push_back({.id = m.id,
                                               .transaction = m.transaction,
                                               .value = monitor_value(m.value),
                                               .type = monitor_type(m.monitor_type),
                                               .severity = m.severity,
                                               .component = {.name = std::move(m.component)},
                                               .variable = {.name = std::move(m.variable)}});
    }
    co_return map_answer(
        co_await call<msg::SetVariableMonitoringResponse>(sender, std::move(charge_point_id), request),
        [](msg::SetVariableMonitoringResponse& answer) {
            SetVariableMonitoringResult result;
            for (auto& r : answer.set_monitoring_result) {
                result.results.push_back(
                    {.component = std::move(r.component.name),
                     .variable = std::move(r.variable.name),
                     .status = status_text(r.status),
                     .monitor_id = r.id ? std::optional(static_cast<std::int32_t>(*r.id)) : std::nullopt,
                     .monitor_type = status_text(r.type)});
            }
            return result;
        });
}

}  // namespace velkora::app::v201
