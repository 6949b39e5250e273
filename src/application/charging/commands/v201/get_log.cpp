/*
 * Asks a station to upload a log to a remote location, and returns the status with the file name
 * the station gave. The log type and request id are worked out first, so that the log line and the
 * request carry the same values.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

// The presence test comes first, so a missing text is never dereferenced. A missing or unknown
// text, including "securitylog", gives DiagnosticsLog.
msg::LogEnum log_type(const std::optional<std::string>& text) {
    return text && *text == "SecurityLog" ? msg::LogEnum::SecurityLog : msg::LogEnum::DiagnosticsLog;
}

Async<DiagnosticsResult> get_log(CommandSender& sender, std::string charge_point_id, GetDiagnosticsArgs args) {
    const auto type = log_type(args.log_type);
    const auto request_id = commands::clock_request_id();
    kBuilderLog.with(log::Level::info, "v2.0.1 GetLog",
                     {{"charge_point_id", charge_point_id},
                      {"log_type", shared::ocpp::to_string(type)},
                      {"location", args.location},
                      {"request_id", request_id}});
    // Moves the location out of args, so the log line above has to come first. A missing start or
    // stop time leaves that end of the time range open.
    const msg::GetLogRequest request{
        .log = {.remote_location = std::move(args.location),
                .oldest_timestamp =
                    args.start_time ? std::optional(commands::ocpp201_time(*args.start_time)) : std::nullopt,
                .latest_timestamp =
                    args.stop_time ? std::optional(commands::ocpp201_time(*args.stop_time)) : std::nullopt},
        .log_type = type,
        .request_id = request_id,
        .retries = args.retries,
        .retry_interval = args.retry_interval};
    co_return map_answer(co_await call<msg::GetLogResponse>(sender, std::move(charge_point_id), request),
                         [](msg::GetLogResponse& answer) {
                             // The answer is taken by non-const reference so that the file name
                             // can be moved out.
                             return DiagnosticsResult{.status = status_text(answer.status),
                                                      .file_name = std::move(answer.filename)};
                         });
}

}  // namespace velkora::app::v201
