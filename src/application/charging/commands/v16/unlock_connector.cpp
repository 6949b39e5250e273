/*
 * Asks a 1.6 charge point to unlock one connector and returns the answer's status as text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

// The connector number is required and goes out unchanged; no range is checked here, so judging it
// is left to the charge point.
Async<std::string> unlock_connector(CommandSender& sender, std::string charge_point_id, std::int32_t connector_id) {
    kBuilderLog.with(log::Level::info, "v1.6 UnlockConnector",
                     {{"charge_point_id", charge_point_id}, {"connector_id", connector_id}});
    const msg::UnlockConnectorRequest request{.connector_id = connector_id};
    co_return map_answer(co_await call<msg::UnlockConnectorResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
