/*
 * Writes a NotifyMonitoringReport to the log in three levels and answers with an empty response:
 * one line for the message, one for each component and variable pair, and one for each monitor
 * under it. No state is kept between parts, so each part is logged on its own by its request id
 * and sequence number.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"

#include <fmt/format.h>

namespace velkora::app::v201 {

// The configured monitors are logged only.
Answer<msg::NotifyMonitoringReportRequest> handle_notify_monitoring_report(Handler& handler, const msg::NotifyMonitoringReportRequest& request) {
    // Every log line carries this id, so the nested lines can still be matched to their station
    // when several stations' output is mixed.
    const std::string& cp = handler.charge_point_id();
    const bool tbc = request.tbc.value_or(false);
    // An absent monitor list becomes an empty span, so the count reads 0 and the loop is skipped
    // without a further check. The span only views the request's data, so the request must outlive
    // its use.
    const auto monitors = request.monitor ? std::span<const msg::MonitoringData>(*request.monitor)
                                           : std::span<const msg::MonitoringData>{};
    kLog.with(log::Level::info,
              fmt::format("V201 NotifyMonitoringReport received (part {}{})", request.seq_no,
                          more_coming_suffix(tbc, ", final")),
              {{"charge_point_id", cp},
               {"request_id", request.request_id},
               {"seq_no", request.seq_no},
               {"tbc", tbc},
               {"monitors", monitors.size()}});

    // A message with 2 entries of 3 monitors each gives 1 + 2 + 6 = 9 lines. An entry without
    // monitors still gets its own line, with a count of 0.
    for (const auto& data : monitors) {
        kLog.with(log::Level::info,
                  fmt::format("Monitoring data: {} / {} — {} monitor(s)", data.component.name, data.variable.name,
                              data.variable_monitoring.size()),
                  {{"charge_point_id", cp},
                   {"component", data.component.name},
                   {"variable", data.variable.name},
                   {"monitors", data.variable_monitoring.size()}});
        for (const auto& monitor : data.variable_monitoring) {
            // Converted once because both the message text and the structured field use it.
            const auto type = msg::to_string(monitor.type);
            kLog.with(log::Level::info,
                      fmt::format("  Monitor: id={}, type={}, value={}, severity={}", monitor.id, type, monitor.value,
                                  monitor.severity),
                      {{"charge_point_id", cp},
                       {"monitor_id", monitor.id},
                       {"transaction", monitor.transaction},
                       {"value", monitor.value},
                       {"monitor_type", type},
                       {"severity", monitor.severity}});
        }
    }
    co_return msg::NotifyMonitoringReportResponse{};
}

}  // namespace velkora::app::v201
