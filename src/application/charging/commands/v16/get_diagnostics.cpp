/*
 * Asks a 1.6 charge point to upload its diagnostics to a location and returns the file name it
 * announces.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<DiagnosticsResult> get_diagnostics(CommandSender& sender, std::string charge_point_id, GetDiagnosticsArgs args) {
    kBuilderLog.with(log::Level::info, "v1.6 GetDiagnostics",
                     {{"charge_point_id", charge_point_id}, {"location", args.location}});
    // Each time bound is converted only when given, so the period can be open at either end.
    const msg::GetDiagnosticsRequest request{
        .location = std::move(args.location),
        .retries = args.retries,
        .retry_interval = args.retry_interval,
        .start_time = args.start_time ? std::optional(commands::ocpp_time(*args.start_time)) : std::nullopt,
        .stop_time = args.stop_time ? std::optional(commands::ocpp_time(*args.stop_time)) : std::nullopt};
    // The 1.6 answer has no status field, so "Accepted" says only that an answer was read; the
    // file name may still be absent.
    co_return map_answer(co_await call<msg::GetDiagnosticsResponse>(sender, std::move(charge_point_id), request),
                         [](msg::GetDiagnosticsResponse& answer) {
                             return DiagnosticsResult{.status = "Accepted", .file_name = std::move(answer.file_name)};
                         });
}

}  // namespace velkora::app::v16
