#pragma once
// Strict reading of the requests a 2.0.1 station sends: the generated schema reader (which checks
// date-times too), then what our records need: the ids we keep as 32-bit numbers (EVSE, request
// and event ids) must lie within 0 to 2^31 - 1.
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "shared/ocpp/v201/messages.hpp"

#include <expected>
#include <optional>
#include <string>

namespace velkora::app::v201 {

namespace msg = shared::ocpp::v201;

// The first violation, named by its member path ("evseId: -1 is out of range 0 to 2147483647"),
// or nothing when the record is usable.
std::optional<std::string> check_request(const msg::MeterValuesRequest&);
std::optional<std::string> check_request(const msg::NotifyEventRequest&);
std::optional<std::string> check_request(const msg::NotifyReportRequest&);
std::optional<std::string> check_request(const msg::StatusNotificationRequest&);
std::optional<std::string> check_request(const msg::TransactionEventRequest&);
// Requests with nothing beyond their schema to check.
template <class Request>
std::optional<std::string> check_request(const Request&) {
    return std::nullopt;
}

template <class Request>
std::expected<Request, std::string> read_request(const nlohmann::json& payload) {
    auto request = msg::from_json<Request>(payload);
    if (!request) return request;
    if (auto problem = check_request(*request)) return std::unexpected(std::move(*problem));
    return request;
}

template <class Request>
std::expected<Request, std::string> Handler::read(const nlohmann::json& payload) {
    return read_request<Request>(payload);
}

}  // namespace velkora::app::v201
