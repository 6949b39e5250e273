/*
 * Extracts the readings of a MeterValues request, stores them with the active transaction of the
 * EVSE and publishes them as an event. The event is built first and gains the transaction's
 * details only when one is found, so readings outside a transaction are published too. A storage
 * error in the lookup or the write ends the call with a refusal before anything is published;
 * other failures are logged and the station still gets a normal response.
 */
#include "application/charging/handlers/ocpp_v201/actions.hpp"
#include "application/charging/handlers/ocpp_v201/meter_readings.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

#include <fmt/format.h>

namespace velkora::app::v201 {

namespace sessions = domain::storage::transactions;

// Readings go to the EVSE's Active transaction. Charging limits of 2.0.1 stations are enforced
// by TransactionEvent Updated, not here.
Answer<msg::MeterValuesRequest> handle_meter_values(Handler& handler, const msg::MeterValuesRequest& request) {
    const auto evse_id = static_cast<std::int32_t>(request.evse_id);  // range checked on reading
    std::optional<UtcTime> first_timestamp;
    // The event takes the time of the first meter value, even if later ones follow; an empty list
    // leaves this unset and the current time is used instead.
    if (!request.meter_value.empty()) first_timestamp = request.meter_value.front().timestamp.instant();

    const std::string& cp = handler.charge_point_id();
    kLog.with(log::Level::info, "V201 MeterValues",
              {{"charge_point_id", cp}, {"evse_id", evse_id}, {"samples", request.meter_value.size()}});

    const auto readings = extract_meter_readings(request.meter_value, [&cp](std::string_view measurand, double value) {
        kLog.with(log::Level::info, "V201: Unhandled measurand",
                  {{"charge_point_id", cp}, {"measurand", measurand}, {"value", value}});
    });
    kLog.with(log::Level::info, "V201 MeterValues parsed",
              {{"charge_point_id", cp},
               {"energy_wh", optional_field(readings.energy_wh)},
               {"power_w", optional_field(readings.power_w)},
               {"soc", optional_field(readings.soc)}});
    warn_implausible_energy("V201: ", cp, readings);
    // Storage gets this form of the readings, while the event carries the extracted values.
    const domain::MeterReading reading = readings.stored();

    // The EVSE id takes the place of the connector id, here and in the lookup below. The cast to
    // unsigned keeps its value because negative ids were refused on reading.
    MeterValuesEvent event{.charge_point_id = cp,
                           .connector_id = static_cast<std::uint32_t>(evse_id),
                           .energy_wh = readings.energy_wh,
                           .power_w = readings.power_w,
                           .soc = readings.soc,
                           .timestamp = first_timestamp.value_or(shared::utc_now())};

    auto& service = handler.charge_points();
    auto found = co_await service.transactions().store().run<sessions::FindActiveForConnector>(
        cp, static_cast<std::uint32_t>(evse_id));
    // The outer result tells whether the lookup worked, the inner one whether it found a
    // transaction, so the failure must be ruled out before *found is read.
    if (!found) {
        kLog.with(log::Level::error, "V201: Failed to look up transaction for MeterValues",
                  {{"charge_point_id", cp}, {"evse_id", evse_id}, {"error", found.error().display()}});
        // The readings of a session cannot be stored now: the station sends them again.
        if (found.error().is_storage_error()) co_return std::unexpected(storage_refusal());
    } else if (!*found) {
        kLog.with(log::Level::warn, "V201: No active transaction found for MeterValues",
                  {{"charge_point_id", cp}, {"evse_id", evse_id}});
    } else {
        const auto& transaction = **found;
        const auto stored =
            co_await service.transactions().store().run<sessions::RecordMeterData>(cp, transaction.id, reading);
        if (!stored) {
            kLog.with(log::Level::error, "V201: Failed to update meter data",
                      {{"charge_point_id", cp}, {"transaction_id", transaction.id}, {"error", stored.error().display()}});
            // Any other failure falls through: the event still names the transaction but carries
            // no consumed energy.
            if (stored.error().is_storage_error()) co_return std::unexpected(storage_refusal());
        } else {
            warn_reading_below("V201: ", cp, *stored, reading.last_meter_value);
            // Set only after a successful write, since the calculation needs what the write
            // returned.
            event.energy_consumed_wh = consumed_by_reading(*stored, reading.last_meter_value);
        }
        event.transaction_id = transaction.id;
        event.external_order_id = transaction.external_order_id;
    }

    // Both refusals return before this point, so readings the station has to send again are not
    // published twice.
    handler.events().publish(std::move(event));
    co_return msg::MeterValuesResponse{};
}

}  // namespace velkora::app::v201
