#pragma once
// The station flows that both OCPP versions share once their request is read: a boot registers
// the station, a heartbeat marks it alive, a status notification stores the connector's status;
// each announces itself on the event bus. Storage failures are not the station's concern: the
// flows never fail, and the version answers the station all the same.
#include "application/charging/services/charge_point.hpp"
#include "application/events/event.hpp"
#include "domain/charge_point/ocpp_version.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace velkora::app {

struct OcppServices;

boost::asio::awaitable<void> record_boot(const OcppServices& services, const std::string& charge_point_id,
                                         StationIdentity identity, domain::OcppVersion version);

boost::asio::awaitable<void> record_heartbeat(const OcppServices& services, const std::string& charge_point_id);

// Stores `status` (when the version's status has one of ours) and publishes `event`.
boost::asio::awaitable<void> record_connector_status(const OcppServices& services, std::int32_t connector_id,
                                                     std::optional<domain::ConnectorStatus> status,
                                                     ConnectorStatusChangedEvent event);

}  // namespace velkora::app
