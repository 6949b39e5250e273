#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

Async<std::string> unlock_connector(CommandSender& sender, std::string charge_point_id, std::int32_t connector_id) {
    // The station's connector number is taken as its EVSE, with that EVSE's first connector.
    kBuilderLog.with(log::Level::info, "v2.0.1 UnlockConnector",
                     {{"charge_point_id", charge_point_id}, {"evse_id", connector_id}, {"connector_id", 1}});
    const msg::UnlockConnectorRequest request{.evse_id = connector_id, .connector_id = 1};
    co_return map_answer(co_await call<msg::UnlockConnectorResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
