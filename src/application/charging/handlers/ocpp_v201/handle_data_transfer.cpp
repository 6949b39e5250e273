#include "application/charging/handlers/ocpp_v201/actions.hpp"

namespace velkora::app::v201 {

// Vendor data is accepted from anyone and neither stored nor acted on.
Answer<msg::DataTransferRequest> handle_data_transfer(Handler& handler, const msg::DataTransferRequest& request) {
    kLog.with(log::Level::info, "V201 DataTransfer",
              {{"charge_point_id", handler.charge_point_id()},
               {"vendor_id", request.vendor_id},
               {"message_id", optional_field(request.message_id)}});
    co_return msg::DataTransferResponse{.status = msg::DataTransferStatusEnum::Accepted};
}

}  // namespace velkora::app::v201
