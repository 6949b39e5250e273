#pragma once
// What the 2.0.1 action handlers share: their logger, strict request reading (schema first, then
// the date-times and ids the handlers convert) and the action handler signatures.
#include "application/charging/handlers/ocpp_v201/call_answer.hpp"
#include "application/charging/handlers/ocpp_v16/log_values.hpp"
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "shared/logging/log.hpp"
#include "shared/ocpp/v201/messages.hpp"
#include "shared/time/rfc3339.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velkora::app::v201 {

namespace msg = shared::ocpp::v201;
using Json = nlohmann::json;
using shared::UtcTime;

using v16::optional_field;

inline constexpr log::Logger kLog("ocpp_v201");

inline constexpr std::string_view kFormatViolation = "FormatViolation";

// A payload that does not fit its action: logged as `failure_message` and refused.
CallRefusal refuse_payload(const OcppHandlerV201& handler, std::string_view failure_message, std::string error);

// Reads the payload as `Request`; a failure is logged as `failure_message` and refused.
template <class Request>
std::expected<Request, CallRefusal> read_request(const OcppHandlerV201& handler, const Json& payload,
                                                 std::string_view failure_message) {
    auto request = msg::from_json<Request>(payload);
    if (!request) return std::unexpected(refuse_payload(handler, failure_message, std::move(request.error())));
    return std::move(*request);
}

// Checks of members the schema reader leaves loose; the error names the member path.
std::expected<UtcTime, std::string> read_time(std::string_view path, const std::string& text);
// Ids that the system stores as 32-bit numbers (EVSE, request and event ids): 0 to 2^31 - 1.
std::expected<std::int32_t, std::string> read_id(std::string_view path, std::int64_t value);

// Action handlers: the connection's handler context and the CALL payload to the answer.
using ActionHandler = boost::asio::awaitable<CallAnswer> (*)(OcppHandlerV201&, const Json&);

boost::asio::awaitable<CallAnswer> handle_authorize(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_boot_notification(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_data_transfer(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_firmware_status_notification(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_heartbeat(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_meter_values(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_notify_event(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_notify_monitoring_report(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_notify_report(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_report_charging_profiles(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_security_event_notification(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_status_notification(OcppHandlerV201& handler, const Json& payload);
boost::asio::awaitable<CallAnswer> handle_transaction_event(OcppHandlerV201& handler, const Json& payload);

// The suffix of the report "received" lines: ", more coming" while parts follow.
inline std::string_view more_coming_suffix(bool tbc, std::string_view when_final) {
    return tbc ? ", more coming" : when_final;
}

}  // namespace velkora::app::v201
