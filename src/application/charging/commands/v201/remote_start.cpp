/*
 * Asks a station to start a transaction for an id tag and returns whether it accepted the request,
 * which does not yet mean that charging has begun.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> remote_start_transaction(CommandSender& sender, std::string charge_point_id, std::string id_tag,
                                            std::optional<std::int32_t> connector_id) {
    kBuilderLog.with(log::Level::info, "v2.0.1 RequestStartTransaction",
                     {{"charge_point_id", charge_point_id}, {"id_tag", id_tag}, {"evse_id", log_text(connector_id)}});
    // The tag goes out as a Central token. Without a connector_id the evse field stays unset. The
    // tag is moved here, so it must be logged first.
    const msg::RequestStartTransactionRequest request{
        .evse_id = connector_id,
        .id_token = {.id_token = std::move(id_tag), .type = msg::IdTokenEnum::Central},
        .remote_start_id = 1};
    co_return map_answer(
        co_await call<msg::RequestStartTransactionResponse>(sender, std::move(charge_point_id), request), status_of);
}

}  // namespace velkora::app::v201
