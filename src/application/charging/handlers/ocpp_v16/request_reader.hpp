#pragma once
// The 1.6 requests through the one request reader (request_reader.hpp beside the versions):
// Handler::read<Request>.
#include "application/charging/handlers/ocpp_v16/handler.hpp"
#include "shared/ocpp/v16/messages.hpp"

#include <expected>
#include <string>

namespace velkora::app::v16 {

namespace ocpp = shared::ocpp::v16;

template <class Record>
std::expected<Record, std::string> Version::read_schema(const nlohmann::json& json) {
    return ocpp::from_json<Record>(json);
}

}  // namespace velkora::app::v16
