/*
 * Asks a 1.6 charge point to stop a running transaction, named by its number, and returns the
 * answer's status as text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> remote_stop_transaction(CommandSender& sender, std::string charge_point_id,
                                           std::int32_t transaction_id) {
    kBuilderLog.with(log::Level::info, "v1.6 RemoteStopTransaction",
                     {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}});
    const msg::RemoteStopTransactionRequest request{.transaction_id = transaction_id};
    // The status tells whether the request was accepted; in 1.6 the end of the transaction is
    // reported separately, by the charge point's own StopTransaction.
    co_return map_answer(co_await call<msg::RemoteStopTransactionResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
