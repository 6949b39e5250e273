/*
 * Stores the readings of a MeterValues message on the session they belong to, hands that session
 * to the charging limit check and publishes the figures as an event. The session is found by the
 * transaction id if the message has one, otherwise by the connector. If an update fails for a
 * reason other than storage, the connector's active session is only looked up, so that the event
 * can still carry consumption and order id. A storage failure during an update refuses the call
 * before anything is published.
 */
#include "application/charging/handlers/ocpp_v16/actions.hpp"

#include "application/charging/handlers/charging_limit.hpp"
#include "application/charging/handlers/log_values.hpp"
#include "application/charging/handlers/ocpp_v16/meter_readings.hpp"
#include "application/charging/handlers/station_scope.hpp"
#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"

#include <boost/asio/this_coro.hpp>

namespace velkora::app::v16 {

namespace {

namespace sessions = domain::storage::transactions;

constexpr LimitStopTexts kLimitStop{"Charging limit reached! Sending RemoteStop.",
                                    "Failed to send RemoteStop for limit-reached transaction"};
// Separate texts, so that the log shows the session was found by its connector and not by a
// transaction id.
constexpr LimitStopTexts kLimitStopWithoutTransactionId{
    "Charging limit reached (no txId in MeterValues)! Sending RemoteStop.",
    "Failed to send RemoteStop for limit-reached transaction (fallback)"};

}  // namespace

Answer<ocpp::MeterValuesRequest> handle_meter_values(Handler& handler, const ocpp::MeterValuesRequest& request) {
    const auto& charge_point_id = handler.charge_point_id();
    // Ranges were checked on reading.
    const auto connector_id = static_cast<std::uint32_t>(request.connector_id);
    // An absent id stays absent; only a present one is narrowed to the 32 bits the storage calls
    // take.
    const auto transaction_id = request.transaction_id.transform([](std::int64_t id) { return static_cast<std::int32_t>(id); });
    kLog.with(log::Level::info, "MeterValues",
              {{"charge_point_id", charge_point_id},
               {"connector_id", connector_id},
               {"transaction_id", optional_field(transaction_id)},
               {"samples", request.meter_value.size()}});

    const auto readings = read_meter_readings(request.meter_value, charge_point_id);
    kLog.with(log::Level::info, "MeterValues parsed",
              {{"charge_point_id", charge_point_id},
               {"energy_wh", optional_field(readings.energy_wh)},
               {"power_w", optional_field(readings.power_w)},
               {"soc", optional_field(readings.soc)}});
    warn_implausible_energy("", charge_point_id, readings);
    // This form goes to storage, while readings is kept for the event's energy, power and soc.
    const domain::MeterReading reading = readings.stored();

    auto& service = handler.charge_points();
    const auto& services = handler.services();
    // The limit check below is a plain call that is not awaited, so it is handed this coroutine's
    // executor.
    const auto executor = co_await boost::asio::this_coro::executor;

    // Stays empty until an update or a lookup yields the session; the consumption and order id in
    // the event come from it.
    std::optional<domain::Transaction> transaction;
    if (transaction_id) {
        auto updated = co_await service.transactions().store().run<sessions::RecordMeterData>(charge_point_id,
                                                                                              *transaction_id, reading);
        if (!updated) {
            // Another station's session is refused as an unknown one; the log says whose it is.
            if (updated.error().is(shared::DomainError::Kind::NotFound)) {
                // This read serves the log only: if it fails or finds nothing, the handling goes
                // on unchanged.
                auto owner = co_await service.transactions().store().run<sessions::FindById>(*transaction_id);
                if (owner && *owner) foreign_transaction(charge_point_id, **owner);
            }
            // An error that is not a storage error falls through: the message is still answered
            // and published, and transaction stays empty, which turns on the lookup by connector
            // below.
            kLog.with(log::Level::error, "Failed to update meter data",
                      {{"charge_point_id", charge_point_id},
                       {"transaction_id", *transaction_id},
                       {"error", updated.error()}});
            // Not stored: the station sends the readings again.
            if (updated.error().is_storage_error()) co_return std::unexpected(storage_refusal());
        } else {
            transaction = std::move(*updated);
            warn_reading_below("", charge_point_id, *transaction, reading.last_meter_value);
            // The limit is checked on the session as the update returned it, so this has to come
            // after the store.
            enforce_charging_limit(executor, services.charge_points, services.commands, charge_point_id, *transaction,
                                   kLimitStop);
        }
    }

    std::optional<double> energy_consumed_wh;
    std::optional<std::string> external_order_id;
    // Without a meter value the event goes out with no consumption or order id, and a message that
    // also lacks a transaction id is stored on no session.
    if (reading.last_meter_value) {
        // Without a usable transaction id the connector's running session is the one metered.
        bool look_up = !transaction;
        if (!transaction && !transaction_id) {
            // Found and updated in one statement; only a failed statement falls back to a lookup.
            auto updated = co_await service.transactions().store().run<sessions::RecordActiveMeterData>(
                charge_point_id, connector_id, reading, std::nullopt);
            // An update that ran but matched no running session leaves this false, since a second
            // search by the same connector is not needed.
            look_up = !updated;
            if (!updated) {
                kLog.with(log::Level::error, "Failed to update meter data",
                          {{"charge_point_id", charge_point_id},
                           {"connector_id", connector_id},
                           {"error", updated.error()}});
                // Past this return, only an error that is not a storage error reaches the lookup.
                if (updated.error().is_storage_error()) co_return std::unexpected(storage_refusal());
            }
            if (updated && *updated) {
                transaction = std::move(**updated);
                warn_reading_below("", charge_point_id, *transaction, reading.last_meter_value);
                enforce_charging_limit(executor, services.charge_points, services.commands, charge_point_id,
                                       *transaction, kLimitStopWithoutTransactionId);
            }
        }
        // This only reads, and a failed read leaves transaction empty. After a failed update by
        // transaction id, the session found here may be a different one, yet the event keeps the
        // id the station sent.
        if (look_up) {
            auto active = co_await service.transactions().store().run<sessions::FindActiveForConnector>(charge_point_id,
                                                                                                        connector_id);
            if (active && *active) transaction = std::move(**active);
        }
        // With a known start of 1000 and a reading of 1500 the consumption is 500. Without a known
        // start it stays empty, but the order id is still taken.
        if (transaction && look_up) {
            // Not stored with this message: the reading against the running session's start.
            if (const auto start = transaction->known_start())
                energy_consumed_wh = static_cast<double>(*reading.last_meter_value - *start);
            external_order_id = transaction->external_order_id;
        } else if (transaction) {
            // Here the reading was stored with this message, so the consumption is worked out from
            // the updated session and not by the subtraction above.
            energy_consumed_wh = consumed_by_reading(*transaction, reading.last_meter_value);
            external_order_id = transaction->external_order_id;
        }
    }
    kLog.with(log::Level::info, "MeterValues notification",
              {{"charge_point_id", charge_point_id},
               {"energy_consumed_wh", optional_field(energy_consumed_wh)},
               {"external_order_id", optional_field(external_order_id)}});

    // The station's time of the first reading.
    const auto timestamp = request.meter_value.empty() ? shared::utc_now() : request.meter_value.front().timestamp.instant();
    // The transaction id is passed on as received, so it is absent even when the connector led to
    // a session.
    handler.events().publish(MeterValuesEvent{.charge_point_id = charge_point_id,
                                              .connector_id = connector_id,
                                              .transaction_id = transaction_id,
                                              .energy_wh = readings.energy_wh,
                                              .energy_consumed_wh = energy_consumed_wh,
                                              .power_w = readings.power_w,
                                              .soc = readings.soc,
                                              .timestamp = timestamp,
                                              .external_order_id = std::move(external_order_id)});
    co_return ocpp::MeterValuesResponse{};
}

}  // namespace velkora::app::v16
