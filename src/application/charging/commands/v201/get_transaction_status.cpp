/*
 * Asks a station whether a transaction is still running and whether messages about it wait to be
 * sent. Both values are returned as the station gave them.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<TransactionStatusResult> get_transaction_status(CommandSender& sender, std::string charge_point_id,
                                                      std::optional<std::string> transaction_id) {
    kBuilderLog.with(log::Level::info, "v2.0.1 GetTransactionStatus",
                     {{"charge_point_id", charge_point_id}, {"transaction_id", log_text(transaction_id)}});
    // Without an id the field is left out, and the question then covers queued messages in
    // general, not one transaction. The id is moved here, after it was logged.
    const msg::GetTransactionStatusRequest request{.transaction_id = std::move(transaction_id)};
    co_return map_answer(co_await call<msg::GetTransactionStatusResponse>(sender, std::move(charge_point_id), request),
                         [](const msg::GetTransactionStatusResponse& answer) {
                             return TransactionStatusResult{.ongoing_indicator = answer.ongoing_indicator,
                                                            .messages_in_queue = answer.messages_in_queue};
                         });
}

}  // namespace velkora::app::v201
