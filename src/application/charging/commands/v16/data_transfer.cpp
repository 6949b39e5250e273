/*
 * Sends a vendor-specific message to a 1.6 charge point and returns the status together with the
 * optional data of the answer.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<DataTransferResult> data_transfer(CommandSender& sender, std::string charge_point_id, std::string vendor_id,
                                        std::optional<std::string> message_id, std::optional<std::string> data) {
    // The entry leaves out the payload, and it must come before the request, which moves the
    // vendor and message ids away.
    kBuilderLog.with(
        log::Level::info, "v1.6 DataTransfer",
        {{"charge_point_id", charge_point_id}, {"vendor_id", vendor_id}, {"message_id", log_text(message_id)}});
    const msg::DataTransferRequest request{
        .vendor_id = std::move(vendor_id), .message_id = std::move(message_id), .data = std::move(data)};
    co_return map_answer(co_await call<msg::DataTransferResponse>(sender, std::move(charge_point_id), request),
                         [](msg::DataTransferResponse& answer) {
                             std::optional<nlohmann::json> data;
                             // The 1.6 data is text, so it becomes a JSON string and is not
                             // parsed; absent data stays an empty optional, not a JSON null.
                             if (answer.data) data = nlohmann::json(std::move(*answer.data));
                             return DataTransferResult{.status = status_text(answer.status), .data = std::move(data)};
                         });
}

}  // namespace velkora::app::v16
