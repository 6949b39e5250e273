/*
 * Each flow writes one station message to storage and then puts an event on the bus. record_boot
 * and record_connector_status await their write and look at its error: a storage error ends the
 * flow with false before the publish, while another error is logged and the flow goes on to
 * publish and return true. record_heartbeat has no result to give and publishes however its write
 * is going.
 */
#include "application/charging/handlers/station_flows.hpp"

#include "application/charging/handlers/heartbeat_recorder.hpp"
#include "application/charging/handlers/ocpp_services.hpp"
#include "application/events/event_bus.hpp"
#include "shared/logging/log.hpp"

#include <boost/asio/this_coro.hpp>

namespace velkora::app {

namespace {
// A failed write is logged, never silent.
constexpr log::Logger kFlowLog("ocpp");
}  // namespace

boost::asio::awaitable<bool> record_boot(const OcppServices& services, const std::string& charge_point_id,
                                         StationIdentity identity, domain::OcppVersion version) {
    // The event copies the identity's fields here because identity is moved into the registration
    // below; building it afterwards would read moved-from strings. The timestamp stays empty until
    // the write is over.
    BootNotificationEvent event{.charge_point_id = charge_point_id,
                                .vendor = identity.vendor,
                                .model = identity.model,
                                .serial_number = identity.serial_number,
                                .firmware_version = identity.firmware_version,
                                .ocpp_version = std::string(domain::version_number(version)),
                                .timestamp = {}};
    // Results of co_await stay named: g++ 12 destroys an unnamed one twice.
    auto registered =
        co_await services.charge_points->stations().register_or_update(charge_point_id, std::move(identity), version);
    if (!registered) {
        kFlowLog.with(log::Level::error, "Failed to store boot notification",
                      {{"charge_point_id", charge_point_id}, {"error", registered.error().display()}});
        // Only a storage error stops the flow. Any other refusal of the registration has been
        // logged by now, and the boot is still announced and answered with true.
        if (registered.error().is_storage_error()) co_return false;
    }
    // Taken after the write, so the event carries the moment of the announcement, not the moment
    // the message came in.
    event.timestamp = shared::utc_now();
    services.events->publish(std::move(event));
    co_return true;
}

boost::asio::awaitable<void> record_heartbeat(const OcppServices& services, const std::string& charge_point_id) {
    // The answer reports only the server's time: it goes out while the write runs.
    if (services.heartbeats)
        services.heartbeats->record(charge_point_id, co_await boost::asio::this_coro::executor);
    else
        co_await HeartbeatRecorder::store(*services.charge_points, charge_point_id);
    // Published on both branches. With a recorder the write may still be running at this point, so
    // a subscriber cannot take this event as proof that the heartbeat is stored.
    services.events->publish(HeartbeatEvent{.charge_point_id = charge_point_id, .timestamp = shared::utc_now()});
}

boost::asio::awaitable<bool> record_connector_status(const OcppServices& services, std::int32_t connector_id,
                                                     std::optional<domain::ConnectorStatus> status,
                                                     ConnectorStatusChangedEvent event) {
    // An empty status skips the write altogether: the stored connector status stays as it was, yet
    // the event still goes out and the result is true.
    if (status) {
        auto stored = co_await services.charge_points->stations().update_connector_status(event.charge_point_id,
                                                                                          connector_id, *status);
        if (!stored) {
            kFlowLog.with(log::Level::error, "Failed to store connector status",
                          {{"charge_point_id", event.charge_point_id},
                           {"connector_id", connector_id},
                           {"error", stored.error().display()}});
            if (stored.error().is_storage_error()) co_return false;
        }
    }
    // The event is moved only here, since the write and the error log above both read its
    // charge_point_id.
    services.events->publish(std::move(event));
    co_return true;
}

}  // namespace velkora::app
