/*
 * Supplies the constant texts, refusal code and second-attempt switches that the shared protocol
 * handling reads for a 2.0.1 connection. With `null_to_zero` empty, a CALL in the second attempt
 * keeps its payload as sent: only a station's answers are completed.
 */
#include "application/charging/handlers/ocpp_v201/handler.hpp"

namespace velkora::app::v201 {

// `constinit` refuses an initializer that needs run time, so the policy is ready before any
// dynamic initialization, and handlers can hold a reference to it.
constinit const ProtocolPolicy Version::kPolicy{
    .log_target = "ocpp_v201",
    .texts = {.raw_message = "V201 received raw message",
              .parser_failed = "V201 standard parser failed, trying fallback sanitizer...",
              .sanitize_failed = "V201 failed to parse OCPP message even after sanitization",
              .fallback_ok = "V201 fallback parser succeeded",
              .missing_error_code = "V201 sanitizer: CallError missing errorCode for",
              .call = "V201 received Call",
              .call_result = "V201 received CallResult",
              .call_error = "V201 received CallError",
              .central_system_action = "V201: Received CSMS→CS action from charging station (protocol error)",
              .station_noun = "charging station",
              .unknown_action = "Unknown OCPP 2.0.1 action"},
    .format_error_code = "FormatViolation",
    .failure_prefix = "V201: ",
    .fallback_limits_depth = false,
    // Text that is not JSON cannot be completed: the fallback would only read it again.
    .fallback_retries_invalid_json = false,
    .null_to_zero = {},
};

}  // namespace velkora::app::v201
