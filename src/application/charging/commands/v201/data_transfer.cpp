/*
 * Sends a vendor-specific message to a station and returns its status with whatever data came
 * back. Outgoing data is plain text from the caller, while returned data keeps its JSON type.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<DataTransferResult> data_transfer(CommandSender& sender, std::string charge_point_id, std::string vendor_id,
                                        std::optional<std::string> message_id, std::optional<std::string> data) {
    // Must run before the request is built, which moves vendor_id and message_id away. The data
    // itself is not logged.
    kBuilderLog.with(
        log::Level::info, "v2.0.1 DataTransfer",
        {{"charge_point_id", charge_point_id}, {"vendor_id", vendor_id}, {"message_id", log_text(message_id)}});
    msg::DataTransferRequest request{.message_id = std::move(message_id), .vendor_id = std::move(vendor_id)};
    // The text is wrapped as a JSON string, not parsed: the input {"a":1} goes out as one quoted
    // string, not as an object.
    if (data) request.data = nlohmann::json(std::move(*data));
    co_return map_answer(co_await call<msg::DataTransferResponse>(sender, std::move(charge_point_id), request),
                         [](msg::DataTransferResponse& answer) {
                             // The 2.0.1 data may be any JSON value: passed on as it came; null is none.
                             std::optional<nlohmann::json> data;
                             if (answer.data && !answer.data->is_null()) data = std::move(*answer.data);
                             return DataTransferResult{.status = status_text(answer.status), .data = std::move(data)};
                         });
}

}  // namespace velkora::app::v201
