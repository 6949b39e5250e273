#pragma once
// What the OCPP message handlers store about a station itself: its boot, heartbeats and
// connector statuses.
#include "domain/charge_point/charge_point.hpp"
#include "domain/repositories/async_result.hpp"
#include "shared/concurrent/sharded_map.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velkora::domain::storage {
class Store;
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
    // The station's current connection, so the connector-limit warning is logged once per station
    // and connection (once per station when absent).
    using ConnectionOf = std::function<std::optional<std::uint64_t>(std::string_view charge_point_id)>;

    // Connectors stored per station: a status for a further new connector is answered and logged,
    // not stored, so one station cannot grow its rows without bound.
    StationRecords(std::shared_ptr<domain::storage::Store> repositories, std::size_t max_connectors_per_station,
                   ConnectionOf connection_of = {})
        : repositories_(std::move(repositories)),
          max_connectors_per_station_(max_connectors_per_station),
          connection_of_(std::move(connection_of)) {}

    // Boot: stores the station as Online with its identity, version and a heartbeat now.
    AsyncResult<domain::ChargePoint> register_or_update(std::string charge_point_id, StationIdentity identity,
                                                        domain::OcppVersion version);
    // An unknown station is no error and changes nothing.
    AsyncResult<void> update_connector_status(std::string charge_point_id, std::int32_t connector_id,
                                              domain::ConnectorStatus status);

private:
    std::shared_ptr<domain::storage::Store> repositories_;
    std::size_t max_connectors_per_station_;
    ConnectionOf connection_of_;
    shared::ShardedMap<std::string, std::uint64_t> connector_limit_warned_;  // station -> connection warned for
};

}  // namespace velkora::app
