/*
 * Sets monitors on device model variables and returns a status for each entry of the answer.
 * Unlike the builders that go through call, it turns the request into JSON itself, rewrites the
 * numbers in that JSON and then sends it with commands::exchange. The typed request stays alive
 * meanwhile, as the source of the exact values.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

#include "shared/ocpp/decimal.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

msg::MonitorEnum monitor_type(std::string_view text) {
    // Compares with the enum's own protocol names, so the spellings are not repeated here. A
    // monitor type added to the enum must be added to this list to be recognised.
    for (auto type : {msg::MonitorEnum::UpperThreshold, msg::MonitorEnum::LowerThreshold, msg::MonitorEnum::Delta,
                      msg::MonitorEnum::Periodic, msg::MonitorEnum::PeriodicClockAligned}) {
        if (text == shared::ocpp::to_string(type)) return type;
    }
    // Unknown text is treated as an upper threshold and raises no error.
    return msg::MonitorEnum::UpperThreshold;
}

Async<SetVariableMonitoringResult> set_variable_monitoring(CommandSender& sender, std::string charge_point_id,
                                                           std::vector<MonitorDescriptorDto> monitors) {
    kBuilderLog.with(log::Level::info, "v2.0.1 SetVariableMonitoring",
                     {{"charge_point_id", charge_point_id}, {"monitors", monitors.size()}});
    // An empty list is refused before a payload is built or anything is sent.
    if (monitors.empty()) co_return std::unexpected(empty_list(msg::SetVariableMonitoringRequest::kAction, "monitor"));
    msg::SetVariableMonitoringRequest request;
    for (auto& m : monitors) {
        request.set_monitoring_data.push_back({.id = m.id,
                                               .transaction = m.transaction,
                                               .value = m.value,
                                               .type = monitor_type(m.monitor_type),
                                               .severity = m.severity,
                                               .component = {.name = std::move(m.component)},
                                               .variable = {.name = std::move(m.variable)}});
    }
    // The station reads a decimal: the value goes out as the exact decimal the double holds, not
    // its shortest form.
    auto payload = shared::ocpp::v201::to_json(request);
    // Request and JSON array are walked by the same index, so entry i of the payload must still
    // stand for entry i of the request. Do not reorder or filter either one before this loop.
    for (std::size_t i = 0; i < request.set_monitoring_data.size(); ++i) {
        const double value = request.set_monitoring_data[i].value;
        // A double given as 0.1 really holds
        // 0.1000000000000000055511151231257827021181583404541015625, and those digits are sent.
        // raw_number puts the text in as a JSON number, not as a quoted string.
        payload["setMonitoringData"][i]["value"] = shared::ocpp::raw_number(shared::ocpp::exact_decimal_text(value));
    }
    // The action name and the answer parser are passed by hand here because the payload is already
    // JSON.
    auto outcome = co_await commands::exchange<msg::SetVariableMonitoringResponse>(
        sender, std::move(charge_point_id), msg::SetVariableMonitoringRequest::kAction, std::move(payload),
        &shared::ocpp::v201::from_json<msg::SetVariableMonitoringResponse>);
    co_return map_answer(std::move(outcome), [](msg::SetVariableMonitoringResponse& answer) {
        SetVariableMonitoringResult result;
        // A monitor id is returned when the station gave one and stays unset otherwise, so callers
        // must check it before using it to clear the monitor.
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
