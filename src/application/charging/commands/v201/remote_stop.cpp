/*
 * Asks a station to stop one transaction and returns the station's status for the request.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> remote_stop_transaction(CommandSender& sender, std::string charge_point_id,
                                           std::string transaction_id) {
    kBuilderLog.with(log::Level::info, "v2.0.1 RequestStopTransaction",
                     {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}});
    // The id is text, unlike the integer of OCPP 1.6, and is passed on unchanged. It is moved
    // here, after the log line has used it.
    const msg::RequestStopTransactionRequest request{.transaction_id = std::move(transaction_id)};
    co_return map_answer(
        co_await call<msg::RequestStopTransactionResponse>(sender, std::move(charge_point_id), request), status_of);
}

}  // namespace velkora::app::v201
