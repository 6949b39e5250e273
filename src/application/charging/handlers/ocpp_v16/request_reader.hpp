#pragma once
// The 1.6 requests through the one request reader (request_reader.hpp beside the versions).
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "application/charging/handlers/request_reader.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <expected>
#include <string>

namespace velkora::app::v16 {

namespace ocpp = shared::ocpp::v16;

template <class Request>
std::expected<Request, std::string> read_request(const nlohmann::json& payload) {
    return app::read_request<Request>(payload, &ocpp::from_json<Request>);
}

template <class Request>
std::expected<Request, std::string> Handler::read(const nlohmann::json& payload) {
    return read_request<Request>(payload);
}

}  // namespace velkora::app::v16
