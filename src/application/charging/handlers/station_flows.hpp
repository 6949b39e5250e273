#pragma once
// The station flows that both OCPP versions share once their request is read: a boot registers
// the station, a heartbeat marks it alive, a status notification stores the connector's status;
// each announces itself on the event bus. A boot or status that storage could not take is not
// announced: the flow says so, and the version refuses the message so that the station sends it
// again. Other failures are logged, and the station is answered all the same.
#include "application/charging/services/charge_point.hpp"
#include "application/events/event.hpp"
#include "domain/charge_point/ocpp_version.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace velkora::app {

struct OcppServices;

// False when the write failed in storage.
boost::asio::awaitable<bool> record_boot(const OcppServices& services, const std::string& charge_point_id,
                                         StationIdentity identity, domain::OcppVersion version);

boost::asio::awaitable<void> record_heartbeat(const OcppServices& services, const std::string& charge_point_id);

// Stores `status` (when the version's status has one of ours) and publishes `event`; false when
// the write failed in storage.
boost::asio::awaitable<bool> record_connector_status(const OcppServices& services, std::int32_t connector_id,
                                                     std::optional<domain::ConnectorStatus> status,
                                                     ConnectorStatusChangedEvent event);

}  // namespace velkora::app
