#pragma once
// Live events: short records of what happens on the charging network, published on the event
// bus and written as JSON to live-events clients. Money is in major units, energy in Wh or kWh
// as the field says, power in W, state of charge in percent, durations in minutes.
#include "shared/time/rfc3339.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velkora::app {

using shared::UtcTime;

// In each payload, "nullable" fields are written as null when absent, "omitted" ones are left out.

struct ChargePointConnectedEvent {
    std::string charge_point_id;
    std::string ocpp_version;  // "1.6", "2.0.1" or "2.1"
    UtcTime timestamp;
    std::optional<std::string> remote_addr;  // nullable; "ip:port"
};

struct ChargePointDisconnectedEvent {
    std::string charge_point_id;
    UtcTime timestamp;
    std::optional<std::string> reason;  // nullable
};

struct ChargePointStatusChangedEvent {
    std::string charge_point_id;
    std::string old_status;
    std::string new_status;
    UtcTime timestamp;
};

struct ConnectorStatusChangedEvent {
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
    std::string status;
    std::optional<std::string> error_code;  // nullable
    std::optional<std::string> info;        // nullable
    UtcTime timestamp;
};

struct TransactionStartedEvent {
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
    std::int32_t transaction_id = 0;
    std::string id_tag;
    std::int64_t meter_start = 0;  // Wh
    UtcTime timestamp;
    std::optional<std::string> external_order_id{};  // omitted
};

struct TransactionStoppedEvent {
    std::string charge_point_id;
    std::int32_t transaction_id = 0;
    std::optional<std::string> id_tag;  // nullable
    std::int64_t meter_stop = 0;        // Wh
    double energy_consumed_kwh = 0;
    double total_cost = 0;
    std::string currency;
    std::optional<std::string> reason;  // nullable
    UtcTime timestamp;
    std::optional<std::string> external_order_id;  // omitted
};

struct TransactionBilledEvent {
    std::string charge_point_id;
    std::int32_t transaction_id = 0;
    double energy_kwh = 0;
    double duration_minutes = 0;
    double energy_cost = 0;
    double time_cost = 0;
    double session_fee = 0;
    double total_cost = 0;
    std::string currency{};
    UtcTime timestamp{};
    std::optional<double> price_per_kwh{};  // omitted
};

struct MeterValuesEvent {
    std::string charge_point_id;
    std::uint32_t connector_id = 0;
    std::optional<std::int32_t> transaction_id{};  // nullable
    std::optional<double> energy_wh{};             // nullable
    std::optional<double> energy_consumed_wh{};    // nullable
    std::optional<double> power_w{};               // nullable
    std::optional<double> soc{};                   // nullable
    UtcTime timestamp{};
    std::optional<std::string> external_order_id{};  // omitted
};

struct HeartbeatEvent {
    std::string charge_point_id;
    UtcTime timestamp{};
};

struct AuthorizationEvent {
    std::string charge_point_id;
    std::string id_tag;
    std::string status;
    UtcTime timestamp;
};

struct BootNotificationEvent {
    std::string charge_point_id;
    std::string vendor;
    std::string model;
    std::optional<std::string> serial_number;     // nullable
    std::optional<std::string> firmware_version;  // nullable
    std::string ocpp_version;
    UtcTime timestamp;
};

struct DeviceAlertEvent {
    std::string charge_point_id;
    std::int32_t event_id = 0;
    std::string component;
    std::string variable;
    std::string actual_value;
    std::string trigger;
    std::string event_notification_type;
    std::optional<std::uint8_t> severity;         // nullable
    std::optional<std::string> tech_code;         // nullable
    std::optional<std::string> tech_info;         // nullable
    std::optional<bool> cleared;                  // nullable
    std::optional<std::string> transaction_id;    // nullable
    UtcTime timestamp;
};

struct ErrorEvent {
    std::optional<std::string> charge_point_id;  // nullable
    std::string error_type{};
    std::string message{};
    UtcTime timestamp{};
};

// The order of the alternatives is the order of the kinds.
using Event = std::variant<ChargePointConnectedEvent, ChargePointDisconnectedEvent, ChargePointStatusChangedEvent,
                           ConnectorStatusChangedEvent, TransactionStartedEvent, TransactionStoppedEvent,
                           TransactionBilledEvent, MeterValuesEvent, HeartbeatEvent, AuthorizationEvent,
                           BootNotificationEvent, DeviceAlertEvent, ErrorEvent>;

// The kind name written in the JSON "type": "TransactionStarted", "MeterValuesReceived" ...
std::string_view kind_name(const Event& event) noexcept;
// The snake_case name used by filters and metrics: "transaction_started" ...
std::string_view snake_case_name(const Event& event) noexcept;
// The charge point the payload names; absent only for an Error event without one.
std::optional<std::string_view> charge_point_id(const Event& event) noexcept;

// One delivered event.
struct EventMessage {
    std::string id;     // UUID v4, lower-case hyphenated
    UtcTime timestamp;  // creation time
    Event event;

    // A fresh id and the current time.
    static EventMessage create(Event event);
};

}  // namespace velkora::app
