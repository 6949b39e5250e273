#include "application/charging/handlers/ocpp_v16/actions.hpp"

namespace velkora::app::v16 {

Answer<ocpp::DataTransferRequest> handle_data_transfer(Handler& handler, const ocpp::DataTransferRequest& request) {
    kLog.with(log::Level::info, "DataTransfer",
              {{"charge_point_id", handler.charge_point_id()},
               {"vendor_id", request.vendor_id},
               {"message_id", request.message_id.value_or("")}});
    co_return ocpp::DataTransferResponse{.status = ocpp::DataTransferStatus::Accepted};
}

}  // namespace velkora::app::v16
