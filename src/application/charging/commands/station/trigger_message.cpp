/*
 * Asks a station to send a given message now, optionally for one connector. The command's
 * RequestedMessage is translated in two ways: by position for 1.6 and through the switch in
 * message_trigger for 2.0.1.
 */
#include "application/charging/commands/station/command.hpp"
#include "application/charging/commands/v201/builders.hpp"

namespace velkora::app::v201 {

// The names match one to one except for diagnostics, which 2.0.1 reports through
// LogStatusNotification. The switch has no default, so a compiler can warn when a new enumerator
// lacks a case.
msg::MessageTriggerEnum message_trigger(RequestedMessage requested) {
    switch (requested) {
        case RequestedMessage::BootNotification: return msg::MessageTriggerEnum::BootNotification;
        case RequestedMessage::DiagnosticsStatusNotification: return msg::MessageTriggerEnum::LogStatusNotification;
        case RequestedMessage::FirmwareStatusNotification: return msg::MessageTriggerEnum::FirmwareStatusNotification;
        case RequestedMessage::Heartbeat: return msg::MessageTriggerEnum::Heartbeat;
        case RequestedMessage::MeterValues: return msg::MessageTriggerEnum::MeterValues;
        case RequestedMessage::StatusNotification: return msg::MessageTriggerEnum::StatusNotification;
    }
    // Reached just for a number outside the enumerators; it keeps the function from ending without
    // a value.
    return msg::MessageTriggerEnum::BootNotification;
}

}  // namespace velkora::app::v201

namespace velkora::app::commands {

template <>
struct Description<command::TriggerMessage> {
    static constexpr Names names{"trigger_message", "TriggerMessage"};
    struct V16 {
        // The conversion goes by number, not by name: the enumerator with value 3 becomes the 1.6
        // value 3. Reordering either enum, or inserting into one of them, would request a
        // different message with no compile error.
        static m16::TriggerMessageRequest request(const std::string& cp, const command::TriggerMessage& c) {
            // Our RequestedMessage lists the 1.6 MessageTrigger values in the standard's order.
            const auto trigger = static_cast<m16::MessageTrigger>(static_cast<int>(c.requested_message));
            kBuilderLog.with(log::Level::info, "v1.6 TriggerMessage",
                             {{"charge_point_id", cp},
                              {"requested_message", shared::ocpp::to_string(trigger)},
                              {"connector_id", log_text(c.connector_id)}});
            return {.requested_message = trigger, .connector_id = c.connector_id};
        }
    };
    struct V201 {
        static m201::TriggerMessageRequest request(const std::string& cp, const command::TriggerMessage& c) {
            const auto trigger = v201::message_trigger(c.requested_message);
            kBuilderLog.with(log::Level::info, "v2.0.1 TriggerMessage",
                             {{"charge_point_id", cp},
                              {"requested_message", shared::ocpp::to_string(trigger)},
                              {"evse_id", log_text(c.connector_id)}});
            m201::TriggerMessageRequest request{.requested_message = trigger};
            // The EVSE is set when the command has a connector at all. The test is for presence,
            // not for a positive number, so a given 0 is sent as EVSE 0.
            if (c.connector_id) request.evse = m201::Evse{.id = *c.connector_id};
            return request;
        }
    };
};

}  // namespace velkora::app::commands

namespace velkora::app {
template CommandDispatcher::Async<std::string> CommandDispatcher::send(std::string, command::TriggerMessage);
}
