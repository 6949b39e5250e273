/*
 * Turns a transaction status query into its OCPP 2.0.1 request and copies the station's two reply
 * fields into the result. OCPP 1.6 has just a refusal text in place of a request builder.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::GetTransactionStatus> {
    static constexpr Names names{"get_transaction_status", "GetTransactionStatus"};
    struct V16 {
        static constexpr std::string_view unsupported = "GetTransactionStatus is not supported for OCPP 1.6";
    };
    struct V201 {
        static m201::GetTransactionStatusRequest request(const std::string& cp, command::GetTransactionStatus& c) {
            // Log first: the return below moves the id out of c, so a later read would find an
            // unspecified value.
            kBuilderLog.with(log::Level::info, "v2.0.1 GetTransactionStatus",
                             {{"charge_point_id", cp}, {"transaction_id", log_text(c.transaction_id)}});
            return {.transaction_id = std::move(c.transaction_id)};
        }
        static TransactionStatusResult answer(const m201::GetTransactionStatusResponse& answer) {
            return TransactionStatusResult{.ongoing_indicator = answer.ongoing_indicator,
                                           .messages_in_queue = answer.messages_in_queue};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
// The instantiation stands after the specialization, since a specialization must be declared
// before the use that would instantiate it.
template CommandDispatcher::Async<TransactionStatusResult> CommandDispatcher::send(std::string,
                                                                                   command::GetTransactionStatus);
}
