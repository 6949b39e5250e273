#pragma once
// Strict reading of the requests a 1.6 station sends: the generated schema reader, then what the
// schema states only as formats or what our records need: date-times must be RFC 3339 and the
// integers we keep in 32 bits must fit (connector ids are never negative).
#include "application/charging/handlers/ocpp_v16/ocpp_v16_handler.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::app::v16 {

namespace ocpp = shared::ocpp::v16;

// The first violation, named by its member path ("timestamp: not an RFC 3339 date-time ..."),
// or nothing when the record is usable.
std::optional<std::string> check_request(const ocpp::BootNotificationRequest&);
std::optional<std::string> check_request(const ocpp::HeartbeatRequest&);
std::optional<std::string> check_request(const ocpp::StatusNotificationRequest&);
std::optional<std::string> check_request(const ocpp::DataTransferRequest&);
std::optional<std::string> check_request(const ocpp::SecurityEventNotificationRequest&);
std::optional<std::string> check_request(const ocpp::FirmwareStatusNotificationRequest&);
std::optional<std::string> check_request(const ocpp::DiagnosticsStatusNotificationRequest&);
std::optional<std::string> check_request(const ocpp::AuthorizeRequest&);
std::optional<std::string> check_request(const ocpp::StartTransactionRequest&);
std::optional<std::string> check_request(const ocpp::MeterValuesRequest&);
std::optional<std::string> check_request(const ocpp::StopTransactionRequest&);

template <class Request>
std::expected<Request, std::string> read_request(const nlohmann::json& payload) {
    auto request = ocpp::from_json<Request>(payload);
    if (!request) return request;
    if (auto problem = check_request(*request)) return std::unexpected(std::move(*problem));
    return request;
}

// Logs ERROR `log_message` with `charge_point_id` and `error`, and gives the FormationViolation
// answer that carries the reader's message.
V16CallError formation_violation(const OcppHandlerV16& handler, std::string_view log_message, std::string error);

}  // namespace velkora::app::v16
