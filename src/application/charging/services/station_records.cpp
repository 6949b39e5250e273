/*
 * Turns what a station reports about itself into stored rows through storage operations run on the
 * shared store. A boot reads the station first, because that read decides between updating a known
 * record and saving a new one. A connector status goes straight to the store in one operation, and
 * the result says whether the connector limit kept it out. The map of warned connections is the
 * only state kept here between calls, and it affects logging alone.
 */
#include "application/charging/services/station_records.hpp"

#include "domain/storage/store.hpp"
#include "domain/storage/charge_points.hpp"
#include "shared/logging/log.hpp"

namespace velkora::app {

using domain::ChargePoint;

namespace {
namespace cps = domain::storage::charge_points;
const log::Logger kStationLog("charging");
}  // namespace

AsyncResult<ChargePoint> StationRecords::register_or_update(std::string charge_point_id, StationIdentity identity,
                                                            domain::OcppVersion version) {
    auto found = co_await repositories_->run<cps::FindById>(charge_point_id);
    if (!found) co_return std::unexpected(std::move(found.error()));
    const bool known = found->has_value();
    // A known record is moved out of the read result, so fields the boot does not carry keep the
    // values just read. The returned station therefore shows those fields as of the read, even if
    // the store has changed since.
    auto station = known ? std::move(**found) : ChargePoint::create(charge_point_id);

    station.vendor = std::move(identity.vendor);
    station.model = std::move(identity.model);
    station.serial_number = std::move(identity.serial_number);
    station.firmware_version = std::move(identity.firmware_version);
    station.iccid = std::move(identity.iccid);
    station.imsi = std::move(identity.imsi);
    station.meter_type = std::move(identity.meter_type);
    station.meter_serial_number = std::move(identity.meter_serial_number);
    station.ocpp_version = version;
    station.status = domain::ChargePointStatus::Online;
    station.last_heartbeat = shared::utc_now();

    // A known station gets only what the boot reports: its connectors, password and registration
    // stay as stored, whatever changed them since the read.
    shared::Result<void> written;
    if (known) {
        written = co_await repositories_->run<cps::RecordBoot>(station);
    } else {
        written = co_await repositories_->run<cps::Save>(station);
    }
    if (!written) co_return std::unexpected(std::move(written.error()));

    kStationLog.with(log::Level::info, "Charge point registered",
                     {{"charge_point_id", station.id},
                      {"vendor", station.vendor.value_or("")},
                      {"model", station.model.value_or("")},
                      {"ocpp_version", domain::display_name(version)}});
    co_return station;
}

AsyncResult<void> StationRecords::update_connector_status(std::string charge_point_id, std::int32_t connector_id,
                                                          domain::ConnectorStatus status) {
    auto stored = co_await repositories_->run<cps::SetConnectorStatus>(charge_point_id, connector_id, status,
                                                                       max_connectors_per_station_);
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    // Swaps in the current connection and compares it with the one warned for before, with 0
    // standing for no known connection. With connection 7 the first call finds no entry and is
    // true, a second finds 7 and is false, and after a reconnect as 8 it is true again.
    const auto warn_once = [&] {
        const auto connection = connection_of_ ? connection_of_(charge_point_id).value_or(0) : 0;
        return connector_limit_warned_.insert_or_assign(charge_point_id, connection) != connection;
    };
    // The order of the two tests matters: warn_once records the connection as a side effect, so
    // running it for a status that was stored would use up the warning.
    if (*stored == domain::ConnectorStatusWrite::over_limit && warn_once()) {
        kStationLog.with(log::Level::warn, "Connector limit reached; status not stored",
                         {{"charge_point_id", charge_point_id},
                          {"connector_id", connector_id},
                          {"max_connectors", max_connectors_per_station_}});
    }
    co_return shared::Result<void>{};
}

}  // namespace velkora::app
