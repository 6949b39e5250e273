/*
 * Asks a station to upload its diagnostics to a location and returns a status with the file name
 * from the answer. Location, retries and time limits are passed on in both versions, with the
 * times converted to each version's own form. The 2.0.1 request also needs a log type and a
 * request id, which are worked out here.
 */
#include "application/charging/commands/station/command.hpp"
#include "application/charging/commands/v201/builders.hpp"

namespace velkora::app::v201 {

// Only the exact text SecurityLog selects the security log; no text or other text gives the
// diagnostics log.
msg::LogEnum log_type(const std::optional<std::string>& text) {
    return text && *text == "SecurityLog" ? msg::LogEnum::SecurityLog : msg::LogEnum::DiagnosticsLog;
}

}  // namespace velkora::app::v201

namespace velkora::app::commands {

// 1.6 sends GetDiagnostics, 2.0.1 GetLog. Unlike the other commands only a successful upload
// request is timed and counted.
template <>
struct Description<command::GetDiagnostics> {
    static constexpr Names names{"get_diagnostics", "GetDiagnostics/GetLog"};
    // Success here means that an answer was read, whatever its status: a GetLog answer with status
    // Rejected is still counted, while a failed exchange is not.
    static constexpr bool count_failures = false;
    struct V16 {
        static m16::GetDiagnosticsRequest request(const std::string& cp, command::GetDiagnostics& c) {
            kBuilderLog.with(log::Level::info, "v1.6 GetDiagnostics",
                             {{"charge_point_id", cp}, {"location", c.location}});
            return {.location = std::move(c.location),
                    .retries = c.retries,
                    .retry_interval = c.retry_interval,
                    .start_time = c.start_time ? std::optional(ocpp_time(*c.start_time)) : std::nullopt,
                    .stop_time = c.stop_time ? std::optional(ocpp_time(*c.stop_time)) : std::nullopt};
        }
        static DiagnosticsResult answer(m16::GetDiagnosticsResponse& answer) {
            // The 1.6 answer carries no status field, so "Accepted" stands for every answer that
            // was read, with or without a file name.
            return DiagnosticsResult{.status = "Accepted", .file_name = std::move(answer.file_name)};
        }
    };
    struct V201 {
        static m201::GetLogRequest request(const std::string& cp, command::GetDiagnostics& c) {
            const auto type = v201::log_type(c.log_type);
            // The id is taken once and kept, so that the log line and the request carry the same
            // value.
            const auto request_id = clock_request_id();
            kBuilderLog.with(log::Level::info, "v2.0.1 GetLog",
                             {{"charge_point_id", cp},
                              {"log_type", shared::ocpp::to_string(type)},
                              {"location", c.location},
                              {"request_id", request_id}});
            return {
                .log = {.remote_location = std::move(c.location),
                        .oldest_timestamp = c.start_time ? std::optional(ocpp201_time(*c.start_time)) : std::nullopt,
                        .latest_timestamp = c.stop_time ? std::optional(ocpp201_time(*c.stop_time)) : std::nullopt},
                .log_type = type,
                .request_id = request_id,
                .retries = c.retries,
                .retry_interval = c.retry_interval};
        }
        static DiagnosticsResult answer(m201::GetLogResponse& answer) {
            return DiagnosticsResult{.status = status_text(answer.status), .file_name = std::move(answer.filename)};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<DiagnosticsResult> CommandDispatcher::send(std::string, command::GetDiagnostics);
}
