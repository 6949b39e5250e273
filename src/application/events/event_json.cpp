/*
 * Turns an event into ordered JSON and then into text. A visitor picks the payload overload for
 * the alternative held, each overload chains calls on a Writer, and the result becomes the "data"
 * member of the message envelope. The order of the chained calls is the order on the wire, so
 * moving a line changes the output. The two ways of treating an absent value, null or no member,
 * are chosen per field by the Writer method called.
 */
#include "application/events/event_json.hpp"

#include "shared/text/json_float.hpp"

#include <nlohmann/json.hpp>

namespace velkora::app {
namespace {

using json = nlohmann::ordered_json;

// Builds a payload object member by member, in declaration order.
class Writer {
public:
    // Takes whatever the JSON library can convert by itself. For a UtcTime the non-template
    // overload below is an equally good match and therefore wins, so timestamps do not end up
    // here.
    template <class T>
    Writer& field(const char* key, const T& value) {
        // In an ordered_json a new key goes to the end, which is what keeps the members in call
        // order. Using a key twice would overwrite the first value in its old place.
        out_[key] = value;
        return *this;
    }
    Writer& field(const char* key, UtcTime t) {
        out_[key] = shared::format_rfc3339_z(t);
        return *this;
    }
    // Written as null when absent.
    template <class T>
    Writer& nullable(const char* key, const std::optional<T>& value) {
        if (value) {
            // Going through field keeps the overload choice, so an optional UtcTime would be
            // written as text too.
            field(key, *value);
        } else {
            out_[key] = nullptr;
        }
        return *this;
    }
    // Left out when absent.
    template <class T>
    Writer& omitted(const char* key, const std::optional<T>& value) {
        if (value) field(key, *value);
        return *this;
    }
    // Empties the writer, so it must be the last call of a chain. It returns by value because the
    // temporary Writer is gone at the end of the statement.
    json done() { return std::move(out_); }

private:
    // Starts as an object because a default-constructed json is null, and a payload with no
    // members should still be {}.
    json out_ = json::object();
};

json payload(const ChargePointConnectedEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("ocpp_version", e.ocpp_version)
        .field("timestamp", e.timestamp)
        .nullable("remote_addr", e.remote_addr)
        .done();
}

json payload(const ChargePointDisconnectedEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("timestamp", e.timestamp)
        .nullable("reason", e.reason)
        .done();
}

json payload(const ChargePointStatusChangedEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("old_status", e.old_status)
        .field("new_status", e.new_status)
        .field("timestamp", e.timestamp)
        .done();
}

json payload(const ConnectorStatusChangedEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("connector_id", e.connector_id)
        .field("status", e.status)
        .nullable("error_code", e.error_code)
        .nullable("info", e.info)
        .field("timestamp", e.timestamp)
        .done();
}

json payload(const TransactionStartedEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("connector_id", e.connector_id)
        .field("transaction_id", e.transaction_id)
        .field("id_tag", e.id_tag)
        .field("meter_start", e.meter_start)
        .field("timestamp", e.timestamp)
        .omitted("external_order_id", e.external_order_id)
        .done();
}

// Both conventions meet here: a stop without a tag still has "id_tag":null, while one without an
// external order has no "external_order_id" member at all.
json payload(const TransactionStoppedEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("transaction_id", e.transaction_id)
        .nullable("id_tag", e.id_tag)
        .field("meter_stop", e.meter_stop)
        .field("energy_consumed_kwh", e.energy_consumed_kwh)
        .field("total_cost", e.total_cost)
        .field("currency", e.currency)
        .nullable("reason", e.reason)
        .field("timestamp", e.timestamp)
        .omitted("external_order_id", e.external_order_id)
        .done();
}

// A client must test whether "price_per_kwh" exists instead of comparing it with null; the cost
// members are written even when they are 0.
json payload(const TransactionBilledEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("transaction_id", e.transaction_id)
        .field("energy_kwh", e.energy_kwh)
        .field("duration_minutes", e.duration_minutes)
        .field("energy_cost", e.energy_cost)
        .field("time_cost", e.time_cost)
        .field("session_fee", e.session_fee)
        .field("total_cost", e.total_cost)
        .field("currency", e.currency)
        .field("timestamp", e.timestamp)
        .omitted("price_per_kwh", e.price_per_kwh)
        .done();
}

// A reading that carries only power, say 7200 W, still lists the other measurements as null, so an
// unmeasured value stays distinct from a measured 0.
json payload(const MeterValuesEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("connector_id", e.connector_id)
        .nullable("transaction_id", e.transaction_id)
        .nullable("energy_wh", e.energy_wh)
        .nullable("energy_consumed_wh", e.energy_consumed_wh)
        .nullable("power_w", e.power_w)
        .nullable("soc", e.soc)
        .field("timestamp", e.timestamp)
        .omitted("external_order_id", e.external_order_id)
        .done();
}

json payload(const HeartbeatEvent& e) {
    return Writer().field("charge_point_id", e.charge_point_id).field("timestamp", e.timestamp).done();
}

json payload(const AuthorizationEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("id_tag", e.id_tag)
        .field("status", e.status)
        .field("timestamp", e.timestamp)
        .done();
}

json payload(const BootNotificationEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("vendor", e.vendor)
        .field("model", e.model)
        .nullable("serial_number", e.serial_number)
        .nullable("firmware_version", e.firmware_version)
        .field("ocpp_version", e.ocpp_version)
        .field("timestamp", e.timestamp)
        .done();
}

// The severity is a std::uint8_t, which the library writes as a number and not as a character. For
// "cleared", false and null differ: null means that no value was given. The transaction id is a
// text here, unlike the integer in the transaction payloads.
json payload(const DeviceAlertEvent& e) {
    return Writer()
        .field("charge_point_id", e.charge_point_id)
        .field("event_id", e.event_id)
        .field("component", e.component)
        .field("variable", e.variable)
        .field("actual_value", e.actual_value)
        .field("trigger", e.trigger)
        .field("event_notification_type", e.event_notification_type)
        .nullable("severity", e.severity)
        .nullable("tech_code", e.tech_code)
        .nullable("tech_info", e.tech_info)
        .nullable("cleared", e.cleared)
        .nullable("transaction_id", e.transaction_id)
        .field("timestamp", e.timestamp)
        .done();
}

// The charge point is nullable only in this payload; the others write it as a plain field.
json payload(const ErrorEvent& e) {
    return Writer()
        .nullable("charge_point_id", e.charge_point_id)
        .field("error_type", e.error_type)
        .field("message", e.message)
        .field("timestamp", e.timestamp)
        .done();
}

}  // namespace

// The overload is chosen at compile time for each alternative, so adding a kind to Event without a
// payload function stops the build here.
json to_json(const Event& event) {
    return std::visit([](const auto& e) { return payload(e); }, event);
}

json to_json(const EventMessage& message) {
    json out = json::object();
    out["id"] = message.id;
    out["timestamp"] = shared::format_rfc3339_z(message.timestamp);
    out["type"] = kind_name(message.event);
    out["data"] = to_json(message.event);
    return out;
}

// By default dump() throws on text that is not valid UTF-8, and the handler turns that into the
// error value. Exceptions from outside the JSON library, such as a failed allocation, still pass
// through. A NaN or infinite number does not fail: dump() writes it as null.
std::expected<std::string, std::string> to_json_text(const EventMessage& message) {
    try {
        return shared::normalize_json_floats(to_json(message).dump());
    } catch (const nlohmann::json::exception& e) {
        // The message is copied into a string because the exception, and the buffer what() points
        // to, end with the handler.
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace velkora::app
