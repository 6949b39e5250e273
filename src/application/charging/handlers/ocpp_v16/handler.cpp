/*
 * Supplies the 1.6 policy as constant data: the shared handler takes its log texts, its error code
 * and the behaviour of its fallback parser from here, so these values change 1.6 behaviour without
 * touching shared code.
 */
#include "application/charging/handlers/ocpp_v16/handler.hpp"

#include <array>

namespace velkora::app::v16 {

namespace {

// Each entry pairs a CALL action with the payload members whose null becomes 0; an action with one
// such member leaves the second slot as {}. StopTransaction lists no connectorId.
constexpr std::array kNullToZero{
    NullableIntegers{"MeterValues", {"connectorId", {}}},
    NullableIntegers{"StartTransaction", {"connectorId", "meterStart"}},
    NullableIntegers{"StopTransaction", {"transactionId", "meterStop"}},
    NullableIntegers{"StatusNotification", {"connectorId", {}}},
};

}  // namespace

// constinit makes the build fail if the policy ever needed run-time initialization, so it can be
// read during static start-up.
constinit const ProtocolPolicy Version::kPolicy{
    .log_target = "ocpp",
    .texts = {.raw_message = "Received raw message",
              .parser_failed = "Standard parser failed, trying fallback sanitizer...",
              .sanitize_failed = "Failed to parse OCPP message even after sanitization",
              .fallback_ok = "Fallback parser succeeded",
              .missing_error_code = "Sanitizer: CallError missing errorCode for",
              .call = "Received Call",
              .call_result = "Received CallResult",
              .call_error = "Received CallError",
              .central_system_action = "Received CS→CP action from charge point (protocol error)",
              .station_noun = "charge point",
              .unknown_action = "Unknown OCPP 1.6 action"},
    .format_error_code = "FormationViolation",
    .failure_prefix = "",
    .fallback_limits_depth = true,
    .fallback_retries_invalid_json = true,
    .null_to_zero = kNullToZero,
};

}  // namespace velkora::app::v16
