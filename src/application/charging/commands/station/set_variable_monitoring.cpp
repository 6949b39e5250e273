/*
 * Sets monitors on the variables of a 2.0.1 station and reports the outcome of each. The request
 * builder fills typed entries, payload then turns that request into JSON with the numbers
 * rewritten, and answer flattens the reply into result rows. The 1.6 side holds a refusal text.
 */
#include "application/charging/commands/station/command.hpp"
#include "application/charging/commands/v201/builders.hpp"
#include "shared/ocpp/decimal.hpp"

namespace velkora::app::v201 {

// Compares the text with the protocol name of each enum value, so the names are not repeated here.
// The match is exact; text that fits none gives UpperThreshold. A new enum value must be added to
// this list to be recognized.
msg::MonitorEnum monitor_type(std::string_view text) {
    for (auto type : {msg::MonitorEnum::UpperThreshold, msg::MonitorEnum::LowerThreshold, msg::MonitorEnum::Delta,
                      msg::MonitorEnum::Periodic, msg::MonitorEnum::PeriodicClockAligned}) {
        if (text == shared::ocpp::to_string(type)) return type;
    }
    return msg::MonitorEnum::UpperThreshold;
}

}  // namespace velkora::app::v201

namespace velkora::app::commands {

template <>
struct Description<command::SetVariableMonitoring> {
    static constexpr Names names{"set_variable_monitoring", "SetVariableMonitoring"};
    struct V16 {
        static constexpr std::string_view unsupported = "SetVariableMonitoring is not supported for OCPP 1.6";
    };
    struct V201 {
        static std::expected<m201::SetVariableMonitoringRequest, CommandError> request(
            const std::string& cp, command::SetVariableMonitoring& c) {
            kBuilderLog.with(log::Level::info, "v2.0.1 SetVariableMonitoring",
                             {{"charge_point_id", cp}, {"monitors", c.monitors.size()}});
            // An empty batch stops here with an error and no request is built; the log line above
            // has already recorded it with 0 monitors.
            if (c.monitors.empty()) {
                return std::unexpected(
                    CommandError::empty_list(m201::SetVariableMonitoringRequest::kAction, "monitor"));
            }
            m201::SetVariableMonitoringRequest request;
            for (auto& m : c.monitors) {
                // Component and variable names are moved out of the command, while the monitor
                // type is translated from its text.
                request.set_monitoring_data.push_back({.id = m.id,
                                                       .transaction = m.transaction,
                                                       .value = m.value,
                                                       .type = v201::monitor_type(m.monitor_type),
                                                       .severity = m.severity,
                                                       .component = {.name = std::move(m.component)},
                                                       .variable = {.name = std::move(m.variable)}});
            }
            return request;
        }
        // The station reads a decimal: the value goes out as the exact decimal the double holds, not
        // its shortest form.
        static nlohmann::json payload(const m201::SetVariableMonitoringRequest& request) {
            // The ordinary JSON is built first and just the values are replaced, so the other
            // fields keep the form to_json gives them.
            auto payload = m201::to_json(request);
            // The index links the two sides: entry i of the typed list must be element i of the
            // JSON array, which holds as long as to_json keeps the order.
            for (std::size_t i = 0; i < request.set_monitoring_data.size(); ++i) {
                const double value = request.set_monitoring_data[i].value;
                // A double cannot hold 0.1 exactly, so 0.1 goes out as
                // 0.1000000000000000055511151231257827021181583404541015625. A value such as 0.5
                // is exact and stays short. It is inserted as a raw number because storing it as a
                // double again would bring back the short form.
                payload["setMonitoringData"][i]["value"] =
                    shared::ocpp::raw_number(shared::ocpp::exact_decimal_text(value));
            }
            return payload;
        }
        static SetVariableMonitoringResult answer(m201::SetVariableMonitoringResponse& answer) {
            SetVariableMonitoringResult result;
            for (auto& r : answer.set_monitoring_result) {
                // The monitor id is narrowed to 32 bits when the station gives one and stays empty
                // otherwise, so a caller must test it before use.
                result.results.push_back(
                    {.component = std::move(r.component.name),
                     .variable = std::move(r.variable.name),
                     .status = status_text(r.status),
                     .monitor_id = r.id ? std::optional(static_cast<std::int32_t>(*r.id)) : std::nullopt,
                     .monitor_type = status_text(r.type)});
            }
            return result;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<SetVariableMonitoringResult> CommandDispatcher::send(std::string,
                                                                                       command::SetVariableMonitoring);
}
