#pragma once
// Strict reading of the requests a 1.6 station sends: the generated schema reader (which checks
// date-times too), then what our records need: the integers we keep in 32 bits must fit
// (connector ids are never negative).
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <expected>
#include <optional>
#include <string>

namespace velkora::app::v16 {

namespace ocpp = shared::ocpp::v16;

// The first violation, named by its member path ("connectorId: integer out of range"), or
// nothing when the record is usable.
std::optional<std::string> check_request(const ocpp::StatusNotificationRequest&);
std::optional<std::string> check_request(const ocpp::StartTransactionRequest&);
std::optional<std::string> check_request(const ocpp::MeterValuesRequest&);
std::optional<std::string> check_request(const ocpp::StopTransactionRequest&);
// Requests with nothing beyond their schema to check.
template <class Request>
std::optional<std::string> check_request(const Request&) {
    return std::nullopt;
}

template <class Request>
std::expected<Request, std::string> read_request(const nlohmann::json& payload) {
    auto request = ocpp::from_json<Request>(payload);
    if (!request) return request;
    if (auto problem = check_request(*request)) return std::unexpected(std::move(*problem));
    return request;
}

template <class Request>
std::expected<Request, std::string> Handler::read(const nlohmann::json& payload) {
    return read_request<Request>(payload);
}

}  // namespace velkora::app::v16
