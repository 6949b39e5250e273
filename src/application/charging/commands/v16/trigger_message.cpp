/*
 * Asks a 1.6 charge point to send a given message on its own, optionally for one connector, and
 * returns the answer's status as text.
 */
#include "application/charging/commands/v16/builders.hpp"
#include "application/charging/commands/v16/call.hpp"

namespace velkora::app::v16 {

using commands::kBuilderLog;
using commands::log_text;

// The cast goes by position, so both enums must keep the same order: a value inserted or moved in
// only one of them would request a different message without a compile error.
Async<std::string> trigger_message(CommandSender& sender, std::string charge_point_id,
                                   RequestedMessage requested_message, std::optional<std::int32_t> connector_id) {
    // Our RequestedMessage lists the 1.6 MessageTrigger values in the standard's order.
    const auto trigger = static_cast<msg::MessageTrigger>(static_cast<int>(requested_message));
    // Logs the converted value, so the entry shows what is really requested.
    kBuilderLog.with(log::Level::info, "v1.6 TriggerMessage",
                     {{"charge_point_id", charge_point_id},
                      {"requested_message", shared::ocpp::to_string(trigger)},
                      {"connector_id", log_text(connector_id)}});
    const msg::TriggerMessageRequest request{.requested_message = trigger, .connector_id = connector_id};
    co_return map_answer(co_await call<msg::TriggerMessageResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v16
