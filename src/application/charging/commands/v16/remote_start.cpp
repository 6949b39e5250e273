/*
 * Asks a 1.6 charge point to start a transaction for an id tag and returns the answer's status as
 * text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> remote_start_transaction(CommandSender& sender, std::string charge_point_id, std::string id_tag,
                                            std::optional<std::int32_t> connector_id) {
    kBuilderLog.with(
        log::Level::info, "v1.6 RemoteStartTransaction",
        {{"charge_point_id", charge_point_id}, {"id_tag", id_tag}, {"connector_id", log_text(connector_id)}});
    // Without a connector the field stays empty, and the charge point is not told which one to
    // use. The id tag is moved only after the log has read it.
    const msg::RemoteStartTransactionRequest request{.connector_id = connector_id, .id_tag = std::move(id_tag)};
    co_return map_answer(
        co_await call<msg::RemoteStartTransactionResponse>(sender, std::move(charge_point_id), request), status_of);
}

}  // namespace velkora::app::v16
