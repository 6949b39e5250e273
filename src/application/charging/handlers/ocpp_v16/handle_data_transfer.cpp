/*
 * Acknowledges DataTransfer messages without acting on them: a payload that can be read is logged
 * and answered Accepted, one that cannot becomes a formation violation.
 */
#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/ocpp_v16/request_reader.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app::v16 {

namespace {
const log::Logger kLog("ocpp");
}  // namespace

boost::asio::awaitable<V16Answer> handle_data_transfer(const OcppHandlerV16& handler, const nlohmann::json& payload) {
    auto request = read_request<ocpp::DataTransferRequest>(payload);
    if (!request) {
        co_return std::unexpected(formation_violation(handler, "Failed to parse DataTransfer", std::move(request.error())));
    }
    kLog.with(log::Level::info, "DataTransfer",
              {{"charge_point_id", handler.charge_point_id()},
               {"vendor_id", request->vendor_id},
               {"message_id", request->message_id.value_or("")}});
    // Accepted says only that the message was read; the vendor and message ids have no influence
    // on the answer.
    co_return ocpp::to_json(ocpp::DataTransferResponse{.status = ocpp::DataTransferStatus::Accepted});
}

}  // namespace velkora::app::v16
