/*
 * Asks a station to end a transaction. The two versions identify it differently: 1.6 by the number
 * in the command, 2.0.1 by a text id.
 */
#include "application/charging/commands/station/command.hpp"

namespace velkora::app::commands {

template <>
struct Description<command::RemoteStop> {
    static constexpr Names names{"remote_stop", "RemoteStop"};
    struct V16 {
        static m16::RemoteStopTransactionRequest request(const std::string& cp, command::RemoteStop& c) {
            kBuilderLog.with(log::Level::info, "v1.6 RemoteStopTransaction",
                             {{"charge_point_id", cp}, {"transaction_id", c.transaction_id}});
            return {.transaction_id = c.transaction_id};
        }
    };
    struct V201 {
        static m201::RequestStopTransactionRequest request(const std::string& cp, command::RemoteStop& c) {
            // The station's own id wins when the command has one; otherwise the number is written
            // as text, so 42 becomes "42". The local copy exists because the id is needed twice,
            // for the log and then for the request.
            auto transaction_id = std::move(c.station_transaction_id).value_or(std::to_string(c.transaction_id));
            kBuilderLog.with(log::Level::info, "v2.0.1 RequestStopTransaction",
                             {{"charge_point_id", cp}, {"transaction_id", transaction_id}});
            return {.transaction_id = std::move(transaction_id)};
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::RemoteStop);
}
