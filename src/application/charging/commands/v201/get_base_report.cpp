/*
 * Asks a station to start a base report and returns the status of that request. The report content
 * is not part of this result; request_id is what ties later report messages to this call.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

// An exact, case-sensitive match. Anything else, such as "summaryinventory", falls back to
// FullInventory, the largest report.
msg::ReportBaseEnum report_base(std::string_view text) {
    if (text == "ConfigurationInventory") return msg::ReportBaseEnum::ConfigurationInventory;
    if (text == "SummaryInventory") return msg::ReportBaseEnum::SummaryInventory;
    return msg::ReportBaseEnum::FullInventory;
}

Async<std::string> get_base_report(CommandSender& sender, std::string charge_point_id, std::int32_t request_id,
                                   std::string report_base_text) {
    // Logs the caller's text as received, so a value that fell back to FullInventory can still be
    // seen.
    kBuilderLog.with(
        log::Level::info, "v2.0.1 GetBaseReport",
        {{"charge_point_id", charge_point_id}, {"request_id", request_id}, {"report_base", report_base_text}});
    const msg::GetBaseReportRequest request{.request_id = request_id, .report_base = report_base(report_base_text)};
    co_return map_answer(co_await call<msg::GetBaseReportResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
