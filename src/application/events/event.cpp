/*
 * Gives events their names, finds the station they concern, and wraps them in a message with a
 * fresh id and the current time. The names come from a table indexed by the position of the
 * payload type in the Event variant, so the two must stay in the same order.
 */
#include "application/events/event.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <array>

namespace velkora::app {
namespace {

struct KindNames {
    std::string_view kind;
    std::string_view snake;
};

constexpr std::array<KindNames, 13> kKindNames{{
    {"ChargePointConnected", "charge_point_connected"},
    {"ChargePointDisconnected", "charge_point_disconnected"},
    {"ChargePointStatusChanged", "charge_point_status_changed"},
    {"ConnectorStatusChanged", "connector_status_changed"},
    {"TransactionStarted", "transaction_started"},
    {"TransactionStopped", "transaction_stopped"},
    {"TransactionBilled", "transaction_billed"},
    {"MeterValuesReceived", "meter_values_received"},
    {"HeartbeatReceived", "heartbeat_received"},
    {"AuthorizationResult", "authorization_result"},
    {"BootNotification", "boot_notification"},
    {"DeviceAlert", "device_alert"},
    {"Error", "error"},
}};
// Catches a new event type without a row, but compares counts alone: two swapped rows would still
// compile and give wrong names.
static_assert(std::variant_size_v<Event> == kKindNames.size());

std::string new_uuid() {
    // One generator per thread: it is not thread-safe, and seeding it per call is costly.
    thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

}  // namespace

std::string_view kind_name(const Event& event) noexcept { return kKindNames[event.index()].kind; }

std::string_view snake_case_name(const Event& event) noexcept { return kKindNames[event.index()].snake; }

// The returned view points into the event's own string, so it must not be used after the event is
// changed or destroyed.
std::optional<std::string_view> charge_point_id(const Event& event) noexcept {
    return std::visit(
        [](const auto& payload) -> std::optional<std::string_view> {
            // The error event's station is optional and needs its own branch; the other payloads
            // hold a plain string.
            if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, ErrorEvent>) {
                if (!payload.charge_point_id) return std::nullopt;
                return std::string_view(*payload.charge_point_id);
            } else {
                return std::string_view(payload.charge_point_id);
            }
        },
        event);
}

EventMessage EventMessage::create(Event event) {
    return EventMessage{new_uuid(), shared::utc_now(), std::move(event)};
}

}  // namespace velkora::app
