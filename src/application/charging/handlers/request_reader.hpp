#pragma once
// Strict reading of the requests a station sends, in either version: the version's generated
// schema reader (which checks date-times too), then what our records need: the integers we keep
// in 32 bits must fit. A 1.6 connector id is never negative ("connectorId: integer out of
// range"); 2.0.1 ids (EVSE, request and event ids) lie within 0 to 2^31 - 1 ("evseId: -1 is out
// of range 0 to 2147483647").
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace velkora::shared::ocpp::v16 {
struct MeterValuesRequest;
struct StartTransactionRequest;
struct StatusNotificationRequest;
struct StopTransactionRequest;
}  // namespace velkora::shared::ocpp::v16
namespace velkora::shared::ocpp::v201 {
struct MeterValuesRequest;
struct NotifyEventRequest;
struct NotifyReportRequest;
struct StatusNotificationRequest;
struct TransactionEventRequest;
}  // namespace velkora::shared::ocpp::v201

namespace velkora::app {

// The first violation, named by its member path, or nothing when the record is usable.
std::optional<std::string> check_request(const shared::ocpp::v16::MeterValuesRequest&);
std::optional<std::string> check_request(const shared::ocpp::v16::StartTransactionRequest&);
std::optional<std::string> check_request(const shared::ocpp::v16::StatusNotificationRequest&);
std::optional<std::string> check_request(const shared::ocpp::v16::StopTransactionRequest&);
std::optional<std::string> check_request(const shared::ocpp::v201::MeterValuesRequest&);
std::optional<std::string> check_request(const shared::ocpp::v201::NotifyEventRequest&);
std::optional<std::string> check_request(const shared::ocpp::v201::NotifyReportRequest&);
std::optional<std::string> check_request(const shared::ocpp::v201::StatusNotificationRequest&);
std::optional<std::string> check_request(const shared::ocpp::v201::TransactionEventRequest&);
// Requests with nothing beyond their schema to check.
template <class Request>
std::optional<std::string> check_request(const Request&) {
    return std::nullopt;
}

// `read_schema` is the version's generated reader of `Request`.
template <class Request, class SchemaReader>
std::expected<Request, std::string> read_request(const nlohmann::json& payload, SchemaReader read_schema) {
    std::expected<Request, std::string> request = read_schema(payload);
    if (!request) return request;
    if (auto problem = check_request(*request)) return std::unexpected(std::move(*problem));
    return request;
}

}  // namespace velkora::app
