/*
 * Turns each entry of a NotifyEvent message into a DeviceAlertEvent and publishes it on the
 * handler's event bus, then gives the station an empty answer. The work runs in two passes: the
 * first builds all alerts from the request, the second logs and publishes them one at a time. A
 * summary line for the whole message is logged between the two, so it precedes the lines of the
 * single events.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/events/event_bus.hpp"

#include <fmt/format.h>

#include <vector>

namespace velkora::app::v201 {

// Every device-model event becomes a live DeviceAlert, whatever its trigger; nothing is stored.
Answer<msg::NotifyEventRequest> handle_notify_event(Handler& handler, const msg::NotifyEventRequest& request) {
    // Everything was checked on reading: a refused message publishes nothing.
    std::vector<DeviceAlertEvent> alerts;
    // One allocation for the whole batch; an empty list leaves both loops idle and still logs the
    // summary with 0 events.
    alerts.reserve(request.event_data.size());
    for (std::size_t i = 0; i < request.event_data.size(); ++i) {
        const auto& data = request.event_data[i];
        // The cast to 32 bits does not check anything itself, so it relies on the range check made
        // on reading. Severity stays empty because no field of the entry is read for it.
        alerts.push_back(
            DeviceAlertEvent{.charge_point_id = handler.charge_point_id(),
                             .event_id = static_cast<std::int32_t>(data.event_id),
                             .component = data.component.name,
                             .variable = data.variable.name,
                             .actual_value = data.actual_value,
                             .trigger = std::string(msg::to_string(data.trigger)),
                             .event_notification_type = std::string(msg::to_string(data.event_notification_type)),
                             .severity = std::nullopt,
                             .tech_code = data.tech_code,
                             .tech_info = data.tech_info,
                             .cleared = data.cleared,
                             .transaction_id = data.transaction_id,
                             .timestamp = data.timestamp.instant()});
    }

    const std::string& cp = handler.charge_point_id();
    // A missing tbc counts as false, meaning no further part is announced.
    const bool tbc = request.tbc.value_or(false);
    kLog.with(log::Level::info,
              fmt::format("V201 NotifyEvent received ({} event(s){})", alerts.size(), more_coming_suffix(tbc, "")),
              {{"charge_point_id", cp},
               {"generated_at", request.generated_at.text()},
               {"seq_no", request.seq_no},
               {"tbc", tbc},
               {"events", alerts.size()}});

    // The reference is not const because publishing moves from the element; with a const one the
    // move would silently become a copy.
    for (auto& alert : alerts) {
        kLog.with(log::Level::info,
                  fmt::format("V201 device event: {} / {} = {}", alert.component, alert.variable, alert.actual_value),
                  {{"charge_point_id", cp},
                   {"event_id", alert.event_id},
                   {"component", alert.component},
                   {"variable", alert.variable},
                   {"actual_value", alert.actual_value},
                   {"trigger", alert.trigger},
                   {"notification_type", alert.event_notification_type},
                   {"cleared", optional_field(alert.cleared)}});
        // An absent flag is treated like false here, while the line above still logs the field as
        // it came. A cleared event therefore gets two log lines.
        if (alert.cleared.value_or(false)) {
            kLog.with(log::Level::info, "Event cleared", {{"charge_point_id", cp}, {"event_id", alert.event_id}});
        }
        // Must stay last in the loop body: the alert is moved away, and the log calls above still
        // read its strings.
        handler.events().publish(std::move(alert));
    }
    co_return msg::NotifyEventResponse{};
}

}  // namespace velkora::app::v201
