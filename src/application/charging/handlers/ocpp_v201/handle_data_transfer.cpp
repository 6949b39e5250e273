#include "application/charging/handlers/ocpp_v201/common.hpp"

namespace velkora::app::v201 {

// Vendor data is accepted from anyone and neither stored nor acted on.
boost::asio::awaitable<CallAnswer> handle_data_transfer(OcppHandlerV201& handler, const Json& payload) {
    auto request = read_request<msg::DataTransferRequest>(handler, payload, "V201: Failed to parse DataTransfer");
    if (!request) co_return std::unexpected(std::move(request.error()));
    kLog.with(log::Level::info, "V201 DataTransfer",
              {{"charge_point_id", handler.charge_point_id()},
               {"vendor_id", request->vendor_id},
               {"message_id", optional_field(request->message_id)}});
    co_return msg::to_json(msg::DataTransferResponse{.status = msg::DataTransferStatusEnum::Accepted});
}

}  // namespace velkora::app::v201
