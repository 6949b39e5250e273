/*
 * Removes variable monitors by id on a 2.0.1 station and reports an outcome for each entry of the
 * answer. A 1.6 session is refused with the text below.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::ClearVariableMonitoring> {
    static constexpr Names names{"clear_variable_monitoring", "ClearVariableMonitoring"};
    struct V16 {
        static constexpr std::string_view unsupported = "ClearVariableMonitoring is not supported for OCPP 1.6";
    };
    struct V201 {
        static std::expected<m201::ClearVariableMonitoringRequest, CommandError> request(
            const std::string& cp, const command::ClearVariableMonitoring& c) {
            kBuilderLog.with(
                log::Level::info, "v2.0.1 ClearVariableMonitoring",
                {{"charge_point_id", cp}, {"monitor_ids", fmt::format("{}", fmt::join(c.monitor_ids, ","))}});
            // An empty list is refused after the log line but before the exchange, so nothing
            // reaches the station. The attempt is still timed and counted, because the check sits
            // in request and not in a prepare step.
            if (c.monitor_ids.empty()) {
                return std::unexpected(
                    CommandError::empty_list(m201::ClearVariableMonitoringRequest::kAction, "monitor id"));
            }
            return m201::ClearVariableMonitoringRequest{.id = {c.monitor_ids.begin(), c.monitor_ids.end()}};
        }
        static ClearVariableMonitoringResult answer(const m201::ClearVariableMonitoringResponse& answer) {
            ClearVariableMonitoringResult result;
            for (const auto& r : answer.clear_monitoring_result) {
                // Entries keep the order and ids of the station's answer; they are not matched
                // against the ids that were asked for.
                result.results.push_back({.id = static_cast<std::int32_t>(r.id), .status = status_text(r.status)});
            }
            return result;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<ClearVariableMonitoringResult> CommandDispatcher::send(
    std::string, command::ClearVariableMonitoring);
}
