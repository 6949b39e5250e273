#pragma once
// The 2.0.1 requests through the one request reader (request_reader.hpp beside the versions):
// Handler::read<Request>.
#include "application/charging/handlers/ocpp_v201/handler.hpp"
#include "shared/ocpp/v201/messages.hpp"

#include <expected>
#include <string>

namespace velkora::app::v201 {

namespace msg = shared::ocpp::v201;

template <class Record>
std::expected<Record, std::string> Version::read_schema(const nlohmann::json& json) {
    return msg::from_json<Record>(json);
}

}  // namespace velkora::app::v201
