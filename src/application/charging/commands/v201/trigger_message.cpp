/*
 * Asks a station to send one of its messages now, and returns whether it agreed to. The message
 * itself arrives apart from this answer. The requested message is mapped to its 2.0.1 name first,
 * so the log shows what is really sent.
 */
#include "application/charging/commands/v201/builders.hpp"
#include "application/charging/commands/v201/call.hpp"

namespace velkora::app::v201 {

using commands::kBuilderLog;
using commands::log_text;

msg::MessageTriggerEnum message_trigger(RequestedMessage requested) {
    // There is no default case, so a compiler with switch warnings on can report an enumerator
    // that is not handled.
    switch (requested) {
        case RequestedMessage::BootNotification:
            return msg::MessageTriggerEnum::BootNotification;
        // OCPP 2.0.1 has no diagnostics status message; the log status message takes its place.
        case RequestedMessage::DiagnosticsStatusNotification:
            return msg::MessageTriggerEnum::LogStatusNotification;
        case RequestedMessage::FirmwareStatusNotification:
            return msg::MessageTriggerEnum::FirmwareStatusNotification;
        case RequestedMessage::Heartbeat:
            return msg::MessageTriggerEnum::Heartbeat;
        case RequestedMessage::MeterValues:
            return msg::MessageTriggerEnum::MeterValues;
        case RequestedMessage::StatusNotification:
            return msg::MessageTriggerEnum::StatusNotification;
    }
    // Reached when the value is none of the cases above, for example after a cast from an integer.
    return msg::MessageTriggerEnum::BootNotification;
}

Async<std::string> trigger_message(CommandSender& sender, std::string charge_point_id,
                                   RequestedMessage requested_message, std::optional<std::int32_t> connector_id) {
    const auto trigger = message_trigger(requested_message);
    kBuilderLog.with(log::Level::info, "v2.0.1 TriggerMessage",
                     {{"charge_point_id", charge_point_id},
                      {"requested_message", shared::ocpp::to_string(trigger)},
                      {"evse_id", log_text(connector_id)}});
    msg::TriggerMessageRequest request{.requested_message = trigger};
    // The number is sent as the evse id, with no connector within that evse. Without a number, the
    // evse is left out.
    if (connector_id) request.evse = msg::Evse{.id = *connector_id};
    co_return map_answer(co_await call<msg::TriggerMessageResponse>(sender, std::move(charge_point_id), request),
                         status_of);
}

}  // namespace velkora::app::v201
