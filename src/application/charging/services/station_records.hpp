#pragma once
// What the OCPP message handlers store about a station itself: its boot, heartbeats and
// connector statuses.
#include "domain/charge_point/charge_point.hpp"
#include "domain/repositories/async_result.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace velkora::domain {
class RepositoryProvider;
}

namespace velkora::app {

using domain::AsyncResult;

// What a boot tells about a station; absent values clear what was stored.
struct StationIdentity {
    std::string vendor;
    std::string model;
    std::optional<std::string> serial_number;
    std::optional<std::string> firmware_version;
    std::optional<std::string> iccid;
    std::optional<std::string> imsi;
    std::optional<std::string> meter_type;
    std::optional<std::string> meter_serial_number;
};

class StationRecords {
public:
    // Connectors stored per station: a status for a further new connector is answered and logged,
    // not stored, so one station cannot grow its rows without bound.
    StationRecords(std::shared_ptr<domain::RepositoryProvider> repositories, std::size_t max_connectors_per_station)
        : repositories_(std::move(repositories)), max_connectors_per_station_(max_connectors_per_station) {}

    // Boot: stores the station as Online with its identity, version and a heartbeat now.
    AsyncResult<domain::ChargePoint> register_or_update(std::string charge_point_id, StationIdentity identity,
                                                        domain::OcppVersion version);
    // An unknown station is no error and changes nothing (also for the connector status).
    AsyncResult<void> heartbeat(std::string charge_point_id);
    AsyncResult<void> update_connector_status(std::string charge_point_id, std::int32_t connector_id,
                                              domain::ConnectorStatus status);

private:
    std::shared_ptr<domain::RepositoryProvider> repositories_;
    std::size_t max_connectors_per_station_;
};

}  // namespace velkora::app
