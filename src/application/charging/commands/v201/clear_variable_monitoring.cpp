/*
 * Removes variable monitors from a station by id and returns one id and status pair for each entry
 * in the answer. The log line is written before the ids are checked, so a refused call leaves a
 * trace too.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<ClearVariableMonitoringResult> clear_variable_monitoring(CommandSender& sender, std::string charge_point_id,
                                                               std::vector<std::int32_t> monitor_ids) {
    kBuilderLog.with(
        log::Level::info, "v2.0.1 ClearVariableMonitoring",
        {{"charge_point_id", charge_point_id}, {"monitor_ids", fmt::format("{}", fmt::join(monitor_ids, ","))}});
    // With no ids the coroutine ends here with an error and nothing is sent to the station.
    if (monitor_ids.empty()) {
        co_return std::unexpected(empty_list(msg::ClearVariableMonitoringRequest::kAction, "monitor id"));
    }
    const msg::ClearVariableMonitoringRequest request{.id = {monitor_ids.begin(), monitor_ids.end()}};
    co_return map_answer(
        co_await call<msg::ClearVariableMonitoringResponse>(sender, std::move(charge_point_id), request),
        [](const msg::ClearVariableMonitoringResponse& answer) {
            ClearVariableMonitoringResult result;
            for (const auto& r : answer.clear_monitoring_result) {
                // Ids are narrowed back to the 32-bit type callers use. Entries keep the order of
                // the answer.
                result.results.push_back({.id = static_cast<std::int32_t>(r.id), .status = status_text(r.status)});
            }
            return result;
        });
}

}  // namespace velkora::app::v201
